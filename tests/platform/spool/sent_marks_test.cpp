// The spool's marks of rows sent: all their room taken at the start, a write cut short leaves the
// one before, and the file goes once nothing is marked.
#include "plindor/platform/spool/sent_marks.hpp"

#include "tests/support/process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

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

TEST(SentMarks, OnlyAFileOfMarksIsOpenedAndAFreshOneProvesAtOnce) {
  testsupport::TempDir dir;
  const std::string path = dir / "records.spool-sent";
  for (const std::string& other : {std::string("somebody's notes\n"), std::string(2 * SentMarks::kSlotBytes, 'm'),
                                   std::string(SentMarks::kSlotBytes, '\0')}) {
    testsupport::WriteFile(path, other);
    EXPECT_FALSE(SentMarks::Prove(path));
    SentMarks marks(path);
    EXPECT_FALSE(marks.Open());
    EXPECT_TRUE(testsupport::ReadFile(path) == other);
  }
  std::filesystem::remove(path);
  EXPECT_TRUE(SentMarks::Prove(path));  // none
  {
    SentMarks marks(path);
    ASSERT_TRUE(marks.Open());
  }
  // Made with its room and a slot that checks, under its own name only.
  EXPECT_TRUE(SentMarks::Prove(path));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace plindor::spool
