/*
 * Streams the source into a pending file and commits it only when reading and writing both
 * succeeded.
 */
#include "vandrel/exportjson/copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vandrel/platform/fs/fs.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

std::pair<std::int64_t, std::optional<std::string>> CopyFile(const std::string& dst, const std::string& src) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    std::string err = fs::ErrnoText("open", src, errno);
    log::Errorf("open file err = {}\n", err);
    return {0, err};
  }
  auto out = fs::PendingFile::Create(dst);
  if (!out) {
    log::Errorf("open file err = {}\n", out.error());
    ::close(in);
    return {0, out.error()};
  }
  std::int64_t total = 0;
  std::optional<std::string> err;
  // 256 KiB, kept out of the stack frame and reused by later copies on the same thread.
  static thread_local char buf[1 << 18];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before it returned data, so it is simply tried again.
      if (errno == EINTR) continue;
      err = fs::ErrnoText("read", src, errno);
      break;
    }
    if (n == 0) break;
    if ((err = out->Write(std::string_view(buf, static_cast<std::size_t>(n))))) break;
    // Counts only chunks that were written; after a failure the partial total is returned with the
    // error.
    total += n;
  }
  ::close(in);
  if (!err) err = out->Commit();
  if (err) {
    // the earlier copy stays in place
    log::Errorf("copy file err = {}\n", *err);
  }
  return {total, err};
}

}  // namespace vandrel::exportjson
