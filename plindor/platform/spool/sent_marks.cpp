#include "plindor/platform/spool/sent_marks.hpp"

#include "plindor/platform/narrow.hpp"
#include "plindor/platform/spool/spool_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace plindor::spool {

namespace {

constexpr std::uint64_t kMagic = 0x326b72616d746e73;  // "sntmark2"

// A slot: magic, sequence, count, check (FNV-1a of all the rest), the spool file's identity, then
// the ranges.
using Slot = std::array<unsigned char, SentMarks::kSlotBytes>;

std::uint64_t Check(const Slot& s) {
  std::uint64_t h = 0xcbf29ce484222325;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i >= 24 && i < 32) continue;
    h = (h ^ s[i]) * 0x100000001b3;
  }
  return h;
}

template <typename T>
T Get(const Slot& s, std::size_t at) {
  T v;
  std::memcpy(&v, s.data() + at, sizeof v);
  return v;
}

template <typename T>
void Put(Slot& s, std::size_t at, T v) {
  std::memcpy(s.data() + at, &v, sizeof v);
}

Error Failed(const std::string& path, const char* what, int err) {
  return Error(fmt::format("{} {}: {}", what, path, std::strerror(err)), err);
}

Error NotMarks(const std::string& path) {
  return Error(fmt::format("{}: not the marks of rows sent this back end makes beside its spool; it is left as it is "
                           "(move it away, or name another spool file)",
                           path));
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

constexpr std::size_t kFirstRange = 40;

Slot Filled(const std::vector<RowRange>& ranges, std::uint64_t seq, std::uint64_t identity) {
  Slot s{};
  Put<std::uint64_t>(s, 0, kMagic);
  Put<std::uint64_t>(s, 8, seq);
  // Callers keep to kMostRanges, which a slot holds and its count field counts.
  Put<std::uint32_t>(s, 16, Narrow<std::uint32_t>(ranges.size()).value());
  Put<std::uint64_t>(s, 32, identity);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    Put<std::int64_t>(s, kFirstRange + 16 * i, ranges[i].first);
    Put<std::int64_t>(s, kFirstRange + 8 + 16 * i, ranges[i].second);
  }
  Put<std::uint64_t>(s, 24, Check(s));
  return s;
}

bool Valid(const Slot& s) {
  return Get<std::uint64_t>(s, 0) == kMagic && Get<std::uint32_t>(s, 16) <= SentMarks::kMostRanges &&
         Get<std::uint64_t>(s, 24) == Check(s);
}

// Read into `slots`: a file of marks has the size of its two slots, and one of them checks (the
// other may be a write a crash cut short). Both all zero is a file the build before made and
// never wrote to, which holds nothing.
bool Own(int fd, Slot (&slots)[2]) {
  static const Slot kZero{};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(2 * SentMarks::kSlotBytes))
    return false;
  for (std::size_t i = 0; i < 2; ++i)
    if (::pread(fd, slots[i].data(), SentMarks::kSlotBytes, static_cast<off_t>(i * SentMarks::kSlotBytes)) !=
        static_cast<ssize_t>(SentMarks::kSlotBytes))
      return false;
  return Valid(slots[0]) || Valid(slots[1]) || (slots[0] == kZero && slots[1] == kZero);
}

}  // namespace

SentMarks::~SentMarks() {
  if (fd_ >= 0) ::close(fd_);
}

Result<> SentMarks::Prove(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? Result<>{} : std::unexpected(Failed(path, "open", errno));
  Slot slots[2];
  const bool own = Own(fd, slots);
  ::close(fd);
  if (!own) return std::unexpected(NotMarks(path));
  return {};
}

Result<> SentMarks::Open() {
  if (fd_ >= 0) return {};
  Slot slots[2];
  int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) {
    if (auto made = Make(); !made) return made;
    fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  }
  if (fd < 0) return std::unexpected(Failed(path_, "open", errno));
  if (!Own(fd, slots)) {
    ::close(fd);
    return std::unexpected(NotMarks(path_));
  }
  fd_ = fd;
  ranges_.clear();
  seq_ = 0;
  identity_ = 0;
  for (const Slot& s : slots) {
    if (!Valid(s) || Get<std::uint64_t>(s, 8) < seq_) continue;
    seq_ = Get<std::uint64_t>(s, 8);
    identity_ = Get<std::uint64_t>(s, 32);
    ranges_.clear();
    for (std::uint32_t i = 0, count = Get<std::uint32_t>(s, 16); i < count; ++i)
      ranges_.emplace_back(Get<std::int64_t>(s, kFirstRange + 16 * i), Get<std::int64_t>(s, kFirstRange + 8 + 16 * i));
  }
  return {};
}

Result<> SentMarks::Make() {
  std::vector<char> name(path_.begin(), path_.end());
  for (char c : std::string_view("-new.XXXXXX")) name.push_back(c);
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(Failed(path_, "make", errno));
  const std::string temp(name.data());
  // Every byte written now, rather than a hole or a reservation the file system fills later; the
  // first slot holds no range from the start (sequence 0, so the first write goes to the other),
  // so that the file proves to be marks at once.
  static const Slot kZero{};
  const Slot first = Filled({}, 0, 0);
  const bool written = WriteAll(fd, first.data(), kSlotBytes, 0) && WriteAll(fd, kZero.data(), kSlotBytes, kSlotBytes) &&
                       ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  Result<> moved = written ? MoveIntoPlace(temp, path_) : std::unexpected(Failed(path_, "make", err ? err : ENOSPC));
  if (!moved) ::unlink(temp.c_str());
  return moved;
}

Result<> SentMarks::Write(std::vector<RowRange> ranges, std::uint64_t identity) {
  if (fd_ < 0) return std::unexpected(Failed(path_, "write", EBADF));
  if (ranges.size() > kMostRanges)
    return Fail(fmt::format("write {}: more than {} ranges of rows", path_, kMostRanges));
  const Slot s = Filled(ranges, seq_ + 1, identity);
  // The slot not holding the latest: a write cut short leaves that one to be read.
  const off_t at = static_cast<off_t>(((seq_ + 1) % 2) * kSlotBytes);
  if (!WriteAll(fd_, s.data(), s.size(), at) || ::fdatasync(fd_) != 0)
    return std::unexpected(Failed(path_, "write", errno ? errno : EIO));
  ++seq_;
  identity_ = identity;
  ranges_ = std::move(ranges);
  return {};
}

void SentMarks::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (ranges_.empty()) ::unlink(path_.c_str());
}

}  // namespace plindor::spool
