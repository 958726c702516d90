// The spool's marks of rows sent: all their room taken at the start, a write cut short leaves the
// one before, and the file goes once nothing is marked.
#include "plindor/platform/spool/sent_marks.hpp"

#include "tests/support/process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace plindor::spool {
namespace {

constexpr std::uint64_t kSpool = 0x5eed5eed5eed5eedu;

TEST(SentMarks, AWriteCutShortLeavesTheOneBeforeAndAnEmptyFileGoesAtTheClose) {
  testsupport::TempDir dir;
  const std::string path = dir / "records.spool-sent";
  const std::vector<RowRange> first = {{1, 5}, {9, 9}}, second = {{1, 20}};
  {
    SentMarks marks(path);
    ASSERT_TRUE(marks.Open());
    EXPECT_TRUE(marks.ranges().empty());
    EXPECT_EQ(std::filesystem::file_size(path), 2 * SentMarks::kSlotBytes);
    ASSERT_TRUE(marks.Write(first, kSpool));
    ASSERT_TRUE(marks.Write(second, kSpool));
    EXPECT_FALSE(marks.Write(std::vector<RowRange>(SentMarks::kMostRanges + 1, {1, 1}), kSpool));
    EXPECT_EQ(marks.ranges(), second);
    marks.Close();
  }
  EXPECT_EQ(std::filesystem::file_size(path), 2 * SentMarks::kSlotBytes);
  {
    SentMarks marks(path);
    ASSERT_TRUE(marks.Open());
    EXPECT_EQ(marks.ranges(), second);
    EXPECT_EQ(marks.identity(), kSpool);
  }
  // The latest write, cut short by a crash: the slot it went to no longer checks.
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "\xff", 1, 40), 1);
  ::close(fd);
  SentMarks marks(path);
  ASSERT_TRUE(marks.Open());
  EXPECT_EQ(marks.ranges(), first);
  ASSERT_TRUE(marks.Write({}, kSpool));
  marks.Close();
  EXPECT_FALSE(std::filesystem::exists(path));
}


// A slot as the format before wrote it: no spool file named, the ranges where the identity is now.
std::vector<unsigned char> SlotWithoutIdentity(std::uint64_t seq, const std::vector<RowRange>& ranges) {
  std::vector<unsigned char> s(SentMarks::kSlotBytes, 0);
  auto put = [&](std::size_t at, auto v) { std::memcpy(s.data() + at, &v, sizeof v); };
  put(0, std::uint64_t{0x316b72616d746e73});
  put(8, seq);
  put(16, static_cast<std::uint32_t>(ranges.size()));
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    put(32 + 16 * i, ranges[i].first);
    put(40 + 16 * i, ranges[i].second);
  }
  std::uint64_t h = 0xcbf29ce484222325;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (i < 24 || i >= 32) h = (h ^ s[i]) * 0x100000001b3;
  put(24, h);
  return s;
}

TEST(SentMarks, AFileOfTheFormatBeforeIsReadAsNamingNoSpoolFile) {
  testsupport::TempDir dir;
  const std::string path = dir / "records.spool-sent";
  {
    std::ofstream out(path, std::ios::binary);
    auto slot = SlotWithoutIdentity(3, {{4, 9}, {12, 15}});
    out.write(reinterpret_cast<const char*>(slot.data()), static_cast<std::streamsize>(slot.size()));
    std::vector<char> empty(SentMarks::kSlotBytes, 0);
    out.write(empty.data(), static_cast<std::streamsize>(empty.size()));
  }
  SentMarks marks(path);
  ASSERT_TRUE(marks.Open());
  EXPECT_EQ(marks.identity(), 0u);
  EXPECT_EQ(marks.ranges(), (std::vector<RowRange>{{4, 9}, {12, 15}}));
  // Written again, the newer slot names its file and is the one read.
  ASSERT_TRUE(marks.Write({{20, 20}}, kSpool));
  marks.Close();
  SentMarks again(path);
  ASSERT_TRUE(again.Open());
  EXPECT_EQ(again.identity(), kSpool);
  EXPECT_EQ(again.ranges(), (std::vector<RowRange>{{20, 20}}));
}

}  // namespace
}  // namespace plindor::spool
