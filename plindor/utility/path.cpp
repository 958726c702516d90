/*
 * Asks stat whether a path is a directory, following symbolic links.
 */
#include "plindor/utility/path.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace plindor::utility {

Result<bool> PathExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved before the string building below can change errno.
    int err = errno;
    return Fail("stat " + path + ": " + std::strerror(err), err);
  }
  return S_ISDIR(st.st_mode);
}

}  // namespace plindor::utility
