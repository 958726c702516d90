/*
 * File and path helpers over the POSIX calls, reporting failures as text built by ErrnoText.
 * ReplaceFile shows the order for writing: PendingFile::Create opens a temporary file beside the
 * target, Write fills it, and Commit closes it and renames it over the target. Until that rename
 * the target keeps its old content, and a PendingFile dropped before it removes its temporary
 * file.
 */
#include "vandrel/platform/fs/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace vandrel::fs {

std::string ErrnoText(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  // Lowers the first letter so the reason reads on after the colon, as in "open a.json: no such
  // file or directory".
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return fmt::format("{} {}: {}", op, path, reason);
}

std::optional<std::string> ReadFileInto(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoText("open", path, errno);
  struct stat st {};
  // Only a hint that saves regrowing; the loop below reads until the end whatever size was
  // reported.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  for (;;) {
    // read straight into the string's own room, unfilled
    std::size_t have = out.size();
    // At least 64 KiB, so a string filled exactly to its capacity still has room for the read that
    // finds the end.
    std::size_t want = std::max<std::size_t>(out.capacity() - have, 65536);
    ssize_t n = 0;
    out.resize_and_overwrite(have + want, [&](char* p, std::size_t) {
      n = ::read(fd, p + have, want);
      // A failed read counts as 0 bytes, which keeps what was read before and lets an interrupted
      // call be retried.
      return have + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    });
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may change errno.
      int err = errno;
      ::close(fd);
      return ErrnoText("read", path, err);
    }
    if (n == 0) break;
  }
  ::close(fd);
  return std::nullopt;
}

std::expected<std::string, std::string> ReadFile(const std::string& path) {
  std::string out;
  if (auto err = ReadFileInto(path, out)) return std::unexpected(std::move(*err));
  return out;
}

std::expected<PendingFile, std::string> PendingFile::Create(std::string path) {
  static std::atomic<unsigned> counter{0};
  // Without a slash, npos + 1 wraps to 0 and dir is empty, which means the working directory.
  std::string dir = path.substr(0, path.find_last_of('/') + 1);
  // For "out/a.json", process 42 and counter 0 this is "out/.a.json.42.0.tmp". The same directory
  // keeps the later rename within one file system; process id and counter keep concurrent writers
  // apart.
  std::string temp = fmt::format("{}.{}.{}.{}.tmp", dir, Base(path), ::getpid(), counter++);
  // 0666 before the umask, like a file created in place
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(ErrnoText("open", path, errno));
  return PendingFile(std::move(path), std::move(temp), fd);
}

PendingFile::PendingFile(PendingFile&& o) noexcept
    : path_(std::move(o.path_)), temp_(std::move(o.temp_)), fd_(o.fd_) {
  // The source must forget both the descriptor and the name, or its destructor would close and
  // delete what now belongs to the new object.
  o.fd_ = -1;
  o.temp_.clear();
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::optional<std::string> PendingFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoText("write", path_, errno);
    }
    // write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<std::string> PendingFile::Close() {
  if (fd_ < 0) return std::nullopt;
  int rc = ::close(fd_);
  // Cleared before the result is checked, so the destructor does not close the same number again
  // after a failure.
  fd_ = -1;
  if (rc != 0) return ErrnoText("close", path_, errno);
  return std::nullopt;
}

std::optional<std::string> PendingFile::Commit() {
  // An error that shows only on close stops here, before the target is replaced.
  if (auto err = Close()) return err;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return ErrnoText("rename", path_, errno);
  // An empty name tells the destructor that there is nothing left to delete.
  temp_.clear();
  return std::nullopt;
}

std::optional<std::string> ReplaceFile(const std::string& path, std::string_view content) {
  auto file = PendingFile::Create(path);
  if (!file) return file.error();
  if (auto err = file->Write(content)) return err;
  return file->Commit();
}

namespace {

// Lexical clean-up: no empty, "." or ".." elements (".." at the root stays at the root).
std::string Clean(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      // "/a/../../b" becomes "/b": the second ".." finds no element to remove.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::expected<std::string, std::string> Abs(const std::string& path) {
  if (!path.empty() && path[0] == '/') return Clean(path);
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return std::unexpected(ErrnoText("getwd", "", errno));
  // Purely textual from here: the path need not exist, and symbolic links are not followed.
  return Clean(std::string(buf.data()) + "/" + path);
}

std::optional<std::string> MkdirAll(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return ErrnoText("mkdir", path, ENOTDIR);
  }
  std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    // Parents come first, by recursion; slash > 0 ends it below the root.
    if (auto err = MkdirAll(path.substr(0, slash), mode)) return err;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    // Someone else may have created the directory since the stat above, which counts as success.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return ErrnoText("mkdir", path, err);
  }
  return std::nullopt;
}

std::string Join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string Base(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.find_last_of('/');
  // The size test keeps "/" as it is; cutting after its slash would leave an empty name. "a/b//"
  // gives "b".
  if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
  return std::string(path.substr(slash + 1));
}

}  // namespace vandrel::fs
