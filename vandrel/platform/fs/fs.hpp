// File operations of the exporter with error texts an operator can act on ("open <path>: no
// such file or directory"). Files that the exporter writes go through a temporary file in the
// same folder and replace the old file only once complete. Thread-safe.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::fs {

// "<op> <path>: <reason of errno>", the reason in lower case.
std::string ErrnoText(std::string_view op, std::string_view path, int err);

std::expected<std::string, std::string> ReadFile(const std::string& path);
// The whole file into out (its earlier content replaced); the error, none on success.
std::optional<std::string> ReadFileInto(const std::string& path, std::string& out);

// Writes the whole content to a temporary file beside path (mode 0666 less the umask) and
// renames it over path. On failure path keeps its earlier content and the temporary is removed.
// The error text names path.
std::optional<std::string> ReplaceFile(const std::string& path, std::string_view content);

// A file being written beside its final name; Commit renames it into place, the destructor of
// an uncommitted one removes it.
class PendingFile {
 public:
  static std::expected<PendingFile, std::string> Create(std::string path);
  PendingFile(PendingFile&& o) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();

  std::optional<std::string> Write(std::string_view bytes);
  // Ends the writing; the last point where a failure is the content's.
  std::optional<std::string> Close();
  // Closes when still open, then replaces the final file ("rename <path>: …" when it can't).
  std::optional<std::string> Commit();

 private:
  PendingFile(std::string path, std::string temp, int fd) : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
  std::string path_;
  std::string temp_;
  int fd_ = -1;
};

// Absolute, cleaned form of path against the working directory.
std::expected<std::string, std::string> Abs(const std::string& path);
// Creates the folder and every missing parent; an existing folder is no error.
std::optional<std::string> MkdirAll(const std::string& path, unsigned mode);
std::string Join(std::string_view dir, std::string_view name);
// Last element of a path ("a/b.json" -> "b.json").
std::string Base(std::string_view path);

}  // namespace vandrel::fs
