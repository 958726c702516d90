/*
 * Appends log bytes to a file named after the start of the current period and changes files when
 * that name changes. New checks the pattern and the period that the later steps rely on. Write
 * works out the name, opens and prunes on a change, then writes everything, holding the mutex that
 * guards fd_ and current_.
 */
#include "vandrel/platform/rotatelog/rotatelog.hpp"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "vandrel/platform/fs/fs.hpp"
#include "vandrel/platform/timefmt/timefmt.hpp"

namespace vandrel::rotatelog {

std::expected<std::shared_ptr<RotateLog>, std::string> RotateLog::New(std::string pattern, std::chrono::seconds period,
                                                                      unsigned keep) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 >= pattern.size() || std::string_view("YmdHMS%").find(pattern[i + 1]) == std::string_view::npos)
      return std::unexpected("invalid conversion in file name pattern " + pattern);
    // Steps over the conversion character, so the second % of "%%" does not start another
    // conversion.
    ++i;
  }
  // FileNameAt divides by the period, so zero must not get through.
  if (period.count() <= 0) return std::unexpected(std::string("rotation period must be positive"));
  return std::shared_ptr<RotateLog>(new RotateLog(std::move(pattern), period, keep));
}

RotateLog::~RotateLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RotateLog::FileNameAt(std::int64_t now) const {
  // periods start on local boundaries: a day starts at local midnight
  std::int64_t p = period_.count();
  std::int64_t offset = timefmt::LocalOffset(now);
  std::int64_t local = now + offset;
  // The second % p keeps the remainder non-negative before 1970. With a period of 86400, offset
  // 7200 and now 100000, local is 107200, the remainder 20800 and start 79200, which is local
  // midnight.
  std::int64_t start = local - ((local % p) + p) % p - offset;
  return timefmt::FormatLocal(start, pattern_.c_str());
}

std::optional<std::string> RotateLog::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  std::string name = FileNameAt(now.count());
  if (name != current_ || fd_ < 0) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The new file is opened before the old one is closed, so a failure leaves fd_ and current_
    // unchanged and the next write tries again.
    if (fd < 0) return fs::ErrnoText("open", name, errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    current_ = name;
    // Must follow the update of current_, which Prune spares.
    Prune();
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::ErrnoText("write", current_, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

void RotateLog::Prune() {
  std::string pattern;
  for (std::size_t i = 0; i < pattern_.size(); ++i) {
    if (pattern_[i] == '%' && i + 1 < pattern_.size()) {
      // Each conversion becomes a wildcard: "app-%Y%m.log" turns into "app-**.log".
      pattern += pattern_[i + 1] == '%' ? "%" : "*";
      ++i;
    } else {
      pattern += pattern_[i];
    }
  }
  glob_t g{};
  if (::glob(pattern.c_str(), 0, nullptr, &g) != 0) {
    ::globfree(&g);
    return;
  }
  struct File {
    std::string name;
    std::int64_t mtime;
  };
  std::vector<File> files;
  for (std::size_t i = 0; i < g.gl_pathc; ++i) {
    struct stat st {};
    // lstat does not follow links, so symbolic links are neither counted nor removed.
    if (::lstat(g.gl_pathv[i], &st) == 0 && S_ISREG(st.st_mode)) files.push_back({g.gl_pathv[i], st.st_mtime});
  }
  ::globfree(&g);
  if (files.size() <= keep_) return;
  // Newest first; the name settles equal times.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
    return a.mtime != b.mtime ? a.mtime > b.mtime : a.name > b.name;
  });
  for (std::size_t i = keep_; i < files.size(); ++i)
    if (files[i].name != current_) ::unlink(files[i].name.c_str());
}

}  // namespace vandrel::rotatelog
