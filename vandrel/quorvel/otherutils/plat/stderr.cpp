/*
 * Makes descriptor 2 share fd's open file through dup2, leaving fd itself open.
 */
#include "vandrel/quorvel/otherutils/plat/stderr.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vandrel::plat {

std::optional<std::string> Stderr(int fd) {
  // Copies the text at once, since a later strerror call may overwrite it.
  if (::dup2(fd, 2) < 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace vandrel::plat
