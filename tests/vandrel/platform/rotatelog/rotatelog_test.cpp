/*
 * Checks how a rotating log names its files and which old ones it removes. The names come from a
 * time pattern filled with the start of the current period in local time, so the fixture fixes the
 * zone before each test. Files are made in a temporary folder, and old ones are given past
 * modification times.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "tests/support/process.hpp"
#include "vandrel/platform/rotatelog/rotatelog.hpp"

namespace vandrel::rotatelog {
namespace {

class RotateLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
  }
  testsupport::TempDir dir_;
};

// 1704420000 is 02:00 UTC, or 10:00 local. Periods are cut in local time: 1704384000 is local
// midnight and opens the file of the 5th, and one second less still belongs to the 4th. Cutting at
// UTC days would move the change to 08:00 local.
TEST_F(RotateLogTest, DailyFilesStartAtLocalMidnight) {
  auto log = RotateLog::New(dir_ / "v.log.%Y%m%d%H%M%S", std::chrono::hours(24), 12);
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ((*log)->FileNameAt(1704420000), dir_ / "v.log.20240105000000");  // 10:00 local
  EXPECT_EQ((*log)->FileNameAt(1704384000), dir_ / "v.log.20240105000000");  // 00:00 local
  EXPECT_EQ((*log)->FileNameAt(1704383999), dir_ / "v.log.20240104000000");
  auto hourly = RotateLog::New(dir_ / "h.%Y%m%d%H%M%S", std::chrono::hours(1), 12);
  // This is 10:29:59 local, so the hourly name goes back to 10:00:00.
  EXPECT_EQ((*hourly)->FileNameAt(1704421799), dir_ / "h.20240105100000");
}

TEST_F(RotateLogTest, KeepsOnlyTheNewestFiles) {
  for (int i = 0; i < 14; ++i) {
    std::string name = dir_ / ("v.log.202301" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "000000");
    testsupport::WriteFile(name, "old");
    // Each file is one day newer than the one before, so order by name and order by age agree.
    utimbuf t{1600000000 + i * 86400, 1600000000 + i * 86400};
    ::utime(name.c_str(), &t);
  }
  testsupport::WriteFile(dir_ / "unrelated.txt", "keep");
  auto log = RotateLog::New(dir_ / "v.log.%Y%m%d%H%M%S", std::chrono::hours(24), 12);
  ASSERT_EQ((*log)->Write("line\n"), std::nullopt);
  std::size_t logs = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    if (e.path().filename().string().starts_with("v.log.")) ++logs;
  // The write adds a fifteenth file to the 14 old ones. Keeping 12 removes the three oldest,
  // numbered 00, 01 and 02.
  EXPECT_EQ(logs, 12u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "v.log.20230100000000"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "v.log.20230101000000"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "v.log.20230102000000"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "unrelated.txt"));
}

// A bad pattern is reported by New, before anything is written.
TEST_F(RotateLogTest, MalformedPatternIsAnError) {
  EXPECT_FALSE(RotateLog::New(dir_ / "v.%Q", std::chrono::hours(24), 12).has_value());
  EXPECT_FALSE(RotateLog::New(dir_ / "v.%", std::chrono::hours(24), 12).has_value());
}

}  // namespace
}  // namespace vandrel::rotatelog
