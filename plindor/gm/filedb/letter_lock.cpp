#include "plindor/gm/filedb/letter_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plindor::filedb {

Result<LetterFileLock> LetterFileLock::Take(const std::string& file) {
  const std::string path = PathFor(file);
  // Close-on-exec: a tool a back end starts must not keep the file locked after the back end ends.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail("open " + path + ": " + std::strerror(errno), errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return Fail("flock " + path + ": " + std::strerror(err), err);
  }
  return LetterFileLock(fd);
}

LetterFileLock& LetterFileLock::operator=(LetterFileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LetterFileLock::~LetterFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace plindor::filedb
