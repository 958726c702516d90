#include "plindor/platform/spool/sent_marks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>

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

}  // namespace

SentMarks::~SentMarks() {
  if (fd_ >= 0) ::close(fd_);
}

Result<> SentMarks::Open() {
  if (fd_ >= 0) return {};
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(Failed(path_, "open", errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Failed(path_, "open", EINVAL));
  }
  static const Slot kZero{};
  Slot slots[2];
  bool read = st.st_size >= static_cast<off_t>(2 * kSlotBytes) &&
              ::pread(fd, slots[0].data(), kSlotBytes, 0) == static_cast<ssize_t>(kSlotBytes) &&
              ::pread(fd, slots[1].data(), kSlotBytes, kSlotBytes) == static_cast<ssize_t>(kSlotBytes);
  if (!read) {
    // Every byte written now, rather than a hole or a reservation the file system fills later.
    if (!WriteAll(fd, kZero.data(), kSlotBytes, 0) || !WriteAll(fd, kZero.data(), kSlotBytes, kSlotBytes) ||
        ::fsync(fd) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path_.c_str());
      return std::unexpected(Failed(path_, "make", err ? err : ENOSPC));
    }
    slots[0] = slots[1] = kZero;
  }
  fd_ = fd;
  ranges_.clear();
  seq_ = 0;
  identity_ = 0;
  for (const Slot& s : slots) {
    const std::uint64_t magic = Get<std::uint64_t>(s, 0);
    constexpr std::size_t first = 40;
    std::uint64_t seq = Get<std::uint64_t>(s, 8);
    std::uint32_t count = Get<std::uint32_t>(s, 16);
    if (magic != kMagic || count > (kSlotBytes - first) / 16 ||
        Get<std::uint64_t>(s, 24) != Check(s) || seq < seq_)
      continue;
    seq_ = seq;
    identity_ = Get<std::uint64_t>(s, 32);
    ranges_.clear();
    for (std::uint32_t i = 0; i < count; ++i)
      ranges_.emplace_back(Get<std::int64_t>(s, first + 16 * i), Get<std::int64_t>(s, first + 8 + 16 * i));
  }
  return {};
}

Result<> SentMarks::Write(std::vector<RowRange> ranges, std::uint64_t identity) {
  if (fd_ < 0) return std::unexpected(Failed(path_, "write", EBADF));
  if (ranges.size() > kMostRanges)
    return Fail(fmt::format("write {}: more than {} ranges of rows", path_, kMostRanges));
  Slot s{};
  Put<std::uint64_t>(s, 0, kMagic);
  Put<std::uint64_t>(s, 8, seq_ + 1);
  Put<std::uint32_t>(s, 16, static_cast<std::uint32_t>(ranges.size()));
  Put<std::uint64_t>(s, 32, identity);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    Put<std::int64_t>(s, 40 + 16 * i, ranges[i].first);
    Put<std::int64_t>(s, 48 + 16 * i, ranges[i].second);
  }
  Put<std::uint64_t>(s, 24, Check(s));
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
