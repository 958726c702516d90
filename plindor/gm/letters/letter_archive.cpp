/*
 * Appends texts as lines to a file and finds them again by byte position. AppendArchive works out
 * each line's place from the file size before its write, so two appends must not run at once on
 * one file. WalkArchive reads the file through and gives the same places anew, and ReadArchived
 * fetches single lines by them without reading the rest.
 */
#include "plindor/gm/letters/letter_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace plindor::filedb {

namespace {

// Takes errno by value, so building the message cannot change the code that is returned.
std::unexpected<Error> SysFail(const char* op, const std::string& path, int err) {
  return Fail(std::string(op) + " " + path + ": " + std::strerror(err), err);
}

// Closes the descriptor however the caller leaves.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// One pread may give fewer bytes than asked, so the loop goes on from where it stopped. A signal
// only repeats the call; the end of the file before length bytes is an error.
Result<> PreadAll(int fd, char* out, std::uint64_t length, std::uint64_t offset, const std::string& path) {
  while (length > 0) {
    ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysFail("read", path, errno);
    }
    if (n == 0) return Fail("read " + path + ": the file ends before a deleted letter's line");
    out += n;
    length -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace

Result<std::vector<ArchivedAt>> AppendArchive(const std::string& path, const std::vector<std::string>& lines) {
  Fd f{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)};
  if (f.fd < 0) return SysFail("open", path, errno);
  struct stat st{};
  if (::fstat(f.fd, &st) != 0) return SysFail("stat", path, errno);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::string text;
  if (size > 0) {
    // What a crash cut short stays where it is; the new lines start after it.
    char last = '\n';
    Fd r{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (r.fd < 0) return SysFail("open", path, errno);
    // In a file of 40 bytes without a final line break, text begins with one, and the first new
    // line lies at offset 41.
    if (auto read = PreadAll(r.fd, &last, 1, size - 1, path); !read) return std::unexpected(read.error());
    if (last != '\n') text += '\n';
  }
  std::vector<ArchivedAt> where;
  where.reserve(lines.size());
  // In a file of 100 bytes that ends in a line break, lines of 5 and 7 bytes get offsets 100 and
  // 106: the break takes a byte but is not part of the length.
  for (const std::string& line : lines) {
    where.push_back({.offset = size + text.size(), .length = line.size()});
    text += line;
    text += '\n';
  }
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(f.fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysFail("write", path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The places are given out only after this succeeds, since the letter store drops its copy in
  // memory once it has them.
  if (::fsync(f.fd) != 0) return SysFail("sync", path, errno);
  if (size == 0) {
    // A file just created: its name must be on disk too.
    Fd dir{::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0 || ::fsync(dir.fd) != 0) return SysFail("sync the folder of", path, errno);
  }
  // The descriptor is taken from f first, so that its destructor does not close it a second time.
  if (int fd = std::exchange(f.fd, -1); ::close(fd) != 0) return SysFail("close", path, errno);
  return where;
}

Result<> WalkArchive(const std::string& path, const std::function<void(std::string_view, ArchivedAt)>& each) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) {
    if (errno == ENOENT) return {};
    return SysFail("open", path, errno);
  }
  std::string line;  // the part of a line read so far
  std::uint64_t start = 0;
  std::uint64_t at = 0;
  auto give = [&] {
    // The view points into line and holds only during the call.
    if (!line.empty()) each(line, {.offset = start, .length = line.size()});
    line.clear();
  };
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysFail("read", path, errno);
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      auto end = chunk.find('\n');
      // Without a line break end is npos and substr takes the whole chunk; the next read continues
      // the line.
      line.append(chunk.substr(0, end));
      if (end == std::string_view::npos) {
        at += chunk.size();
        break;
      }
      // For "ab", an empty line and "cd" the places given are 0 and 4: the empty line is not
      // given, but its break counts.
      at += end + 1;
      give();
      start = at;
      chunk.remove_prefix(end + 1);
    }
  }
  give();  // a last line without its line break
  return {};
}

Result<std::vector<std::string>> ReadArchived(const std::string& path, const std::vector<ArchivedAt>& where) {
  std::vector<std::string> out;
  // With nothing to read the file is not opened, so it need not exist.
  if (where.empty()) return out;
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return SysFail("open", path, errno);
  out.reserve(where.size());
  for (const ArchivedAt& w : where) {
    std::string line(w.length, '\0');
    if (auto read = PreadAll(f.fd, line.data(), w.length, w.offset, path); !read) return std::unexpected(read.error());
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace plindor::filedb
