#include "plindor/platform/xlsx/export_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

namespace plindor::xlsx {

namespace {

constexpr std::string_view kExportPrefix = "plindor-export-";

std::mutex g_named_mu;
std::set<std::string> g_named;  // the names of the open files, until released or the stop
std::set<std::string> g_folders;  // the work folders, as g_named
bool g_ended = false;  // the process's stop has removed the names: none is made again
constexpr const char* kStopping = "xlsx: the back end is stopping: no export file is made";

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the file opens again through /proc.
bool Reopenable(int fd) {
  int probe = ::open(FdPath(fd).c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) return false;
  ::close(probe);
  return true;
}

// "<dir>/plindor-export-<pid>-XXXXXX<suffix>", made: its descriptor, or an error.
Result<std::pair<int, std::string>> MakeNamedExportFile(const std::string& dir, const std::string& suffix) {
  std::string path = dir + "/" + std::string(kExportPrefix) + std::to_string(::getpid()) + "-XXXXXX" + suffix;
  int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return Fail("xlsx: cannot create a temporary file in " + dir + ": " + std::strerror(errno));
  return std::pair{fd, std::move(path)};
}

// The process id that the name of an export file carries; nothing for any other name.
std::optional<pid_t> ExportFilePid(std::string_view name) {
  if (!name.starts_with(kExportPrefix)) return std::nullopt;
  name.remove_prefix(kExportPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::string ExportFolder() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : dir.string();
}

Result<int> OpenNamelessFile(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Named for an instant, under the lock, so that the end can't fall inside that instant.
  std::lock_guard lock(g_named_mu);
  if (g_ended) return Fail(kStopping);
  auto made = MakeNamedExportFile(dir, "");
  if (!made) return std::unexpected(made.error());
  ::unlink(made->second.c_str());
  return made->first;
}

Result<std::string> OpenWorkFolder(const std::string& dir) {
  std::lock_guard lock(g_named_mu);
  if (g_ended) return Fail(kStopping);
  // A name of its own (the folder is shared): never one that another may have made first.
  std::string path = dir + "/" + std::string(kExportPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(path.data()))
    return Fail("xlsx: cannot create a work folder in " + dir + ": " + std::strerror(errno));
  g_folders.insert(path);
  return path;
}

namespace {

// Workbooks still being written may name a file in it as it goes: tried again until it is gone.
void RemoveFolder(const std::string& path) {
  std::error_code ec;
  for (int attempt = 0; attempt < 100 && std::filesystem::exists(path, ec); ++attempt)
    std::filesystem::remove_all(path, ec);
}

}  // namespace

void ReleaseWorkFolder(std::string& path) {
  if (path.empty()) return;
  std::lock_guard lock(g_named_mu);
  if (g_folders.erase(path) > 0) RemoveFolder(path);
  path.clear();
}

Result<ExportFile> OpenExportFile(const std::string& dir, const std::string& suffix) {
  int fd = -1;
  std::string path;
  {
    // Made and listed in one step: the process may end right after the end, and a name made
    // before it but listed after would stay.
    std::lock_guard lock(g_named_mu);
    if (g_ended) return Fail(kStopping);
    auto made = MakeNamedExportFile(dir, suffix);
    if (!made) return std::unexpected(made.error());
    std::tie(fd, path) = std::move(*made);
    // Fresh, so the lock is had at once: it tells a start of another process, which may not see
    // this one's id, that the file is in use.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    g_named.insert(path);
  }
  std::string write_path = Reopenable(fd) ? FdPath(fd) : path;
  return ExportFile{fd, std::move(path), std::move(write_path)};
}

void ReleaseExportFile(ExportFile& file) {
  if (!file.path.empty()) {
    // Removed while still listed: a stop that takes the list after this sees the name gone, one
    // that takes it before removes the name itself; out of the list first, a stop between the two
    // steps would return with the name still there.
    std::lock_guard lock(g_named_mu);
    if (g_named.erase(file.path) > 0) ::unlink(file.path.c_str());
  }
  if (file.fd >= 0) ::close(file.fd);
  file = {};
}

namespace {

void RemoveListed(bool end) {
  // Under the lock, so that a second stop can't return while the first is still removing.
  std::lock_guard lock(g_named_mu);
  for (const std::string& path : g_named) ::unlink(path.c_str());
  g_named.clear();
  for (const std::string& path : g_folders) RemoveFolder(path);
  g_folders.clear();
  if (end) g_ended = true;
}

}  // namespace

void RemoveLiveExportFiles() { RemoveListed(false); }

void EndExportFiles() { RemoveListed(true); }

std::size_t RemoveStaleExportFiles(const std::string& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto pid = ExportFilePid(it->path().filename().string());
    if (!pid || *pid == ::getpid() || ProcessRuns(*pid)) continue;
    int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(it->path().c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace plindor::xlsx
