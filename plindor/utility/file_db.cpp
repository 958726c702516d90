/*
 * Replaces a file by writing the text to a randomly named temporary file in the same folder,
 * syncing it and renaming it over the target, so whoever opens the path gets the old or the new
 * content, not a half-written one. Loading reads the file to its end and parses it as one JSON
 * value. Failed saves are logged as well as returned; failed loads are only returned.
 */
#include "plindor/utility/file_db.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plindor/platform/log/log.hpp"
#include "plindor/utility/path.hpp"
#include "plindor/utility/rand_string.hpp"

namespace plindor::utility::detail {

namespace {

Error SysError(const char* op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(err), err);
}

std::string FolderOf(const std::string& path) {
  // "/x/a.json" gives "/x", "/a.json" gives "/", and a bare "a.json" gives ".".
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Result<> WriteAll(int fd, const std::string& text, const std::string& name) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SysError("write", name, errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) return std::unexpected(SysError("sync", name, errno));
  return {};
}

// Writes the temporary file; on failure nothing of it is left behind.
Result<> WriteTemp(const std::string& text, const std::string& name) {
  // O_EXCL fails on a name already taken instead of overwriting it. The 0600 mode stays with the
  // file after the rename.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(SysError("open", name, errno));
  auto written = WriteAll(fd, text, name);
  // A close error counts only when writing succeeded, so the first failure is the one reported.
  if (::close(fd) != 0 && written) written = std::unexpected(SysError("close", name, errno));
  if (!written) ::unlink(name.c_str());
  return written;
}

}  // namespace

Result<> ReplaceFile(const std::string& text, const std::string& path) {
  std::string folder = FolderOf(path);
  // The same folder keeps both names on one file system, which rename requires.
  std::string temp = folder + "/" + RandString(16);
  if (auto w = WriteTemp(text, temp); !w) {
    log::Error("cannot SaveToBak, err:{}", w.error().message);
    return w;
  }
  if (auto dir = PathExists(path); dir && *dir) {
    // rmdir takes only an empty folder. Its failure is just logged; the rename below decides the
    // result.
    if (::rmdir(path.c_str()) != 0) log::Error("cannot remove, err:{}", SysError("remove", path, errno).message);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Built before unlink, which may overwrite errno.
    Error e = SysError("rename", temp + " " + path, errno);
    ::unlink(temp.c_str());
    log::Error("cannot SaveToBak, err:{}", e.message);
    return std::unexpected(e);
  }
  // Make the rename itself durable; the new file is in place either way.
  if (int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<> EncodeFailed(const std::exception& e) {
  Error err(std::string("encode: ") + e.what());
  log::Error("cannot SaveToBak, err:{}", err.message);
  return std::unexpected(err);
}

}  // namespace plindor::utility::detail

namespace plindor::utility {

Result<boost::json::value> LoadDb(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("open " + path + ": " + std::strerror(errno), errno);
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail("read " + path + ": " + std::strerror(err), err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  boost::system::error_code ec;
  boost::json::value jv = boost::json::parse(text, ec);
  // An empty file ends here too, since it holds no JSON value. Unlike the open and read errors,
  // this one passes no errno.
  if (ec) return Fail("decode " + path + ": " + ec.message());
  return jv;
}

}  // namespace plindor::utility
