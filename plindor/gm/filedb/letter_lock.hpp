// The rule of one back end to a letters file. Two back ends on one file would give one id to two
// letters, and the one stopped last would overwrite the other's letters. The running back end
// therefore holds an exclusive lock (flock) beside the file, "<file>.lock", for its whole life:
// the letters file itself is replaced at every save, so a lock on it would not outlive the
// first save. The kernel drops the lock when the process ends, however it ends.
// Taken once at start-up, on the main thread.
#pragma once

#include "plindor/platform/error.hpp"

#include <string>

namespace plindor::filedb {

// The lock of the letters file `file`, held until the object goes.
class LetterFileLock {
 public:
  // Without waiting: fails with EWOULDBLOCK in the error's code when another process holds it.
  static Result<LetterFileLock> Take(const std::string& file);
  static std::string PathFor(const std::string& file) { return file + ".lock"; }

  LetterFileLock(LetterFileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LetterFileLock& operator=(LetterFileLock&& other) noexcept;
  LetterFileLock(const LetterFileLock&) = delete;
  LetterFileLock& operator=(const LetterFileLock&) = delete;
  ~LetterFileLock();

 private:
  explicit LetterFileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace plindor::filedb
