/*
 * Runs the rotating log file against real files in a temporary folder, with a clock that moves
 * only when a test moves it. A test writes a few lines around a small size limit, waits for the
 * background work to finish, then compares the folder's file names and the contents of current
 * file and backups. Backup names carry the local time of the rotation, so the fixed clock and zone
 * make them predictable to the millisecond.
 */
#include "plindor/platform/log/rotating_file.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>

#include "tests/support/process.hpp"
#include "tests/support/zone.hpp"

namespace {

using namespace plindor::log;
using std::chrono::system_clock;
namespace fs = std::filesystem;

// 2024-05-01 12:00:00 in Asia/Shanghai.
const system_clock::time_point kStart = system_clock::from_time_t(1714536000);

// Returns a marker text when the file can't be opened, so a missing backup shows up as a readable
// mismatch in the comparison.
std::string Gunzip(const fs::path& p) {
  gzFile f = gzopen(p.c_str(), "rb");
  if (!f) return "<cannot open>";
  std::string out;
  char buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

// A folder is listed in no particular order; a set makes the comparison independent of it.
// Comparing whole sets also catches files that should have been removed.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class RotatingFileTest : public ::testing::Test {
 protected:
  RotateOptions Options(std::uint64_t max_bytes) {
    RotateOptions o;
    o.path = dir_ / "app.log";
    o.max_bytes = max_bytes;
    // The function captures the fixture, which outlives every RotatingFile here because those are
    // locals of the test bodies.
    o.now = [this] { return now_.load(); };
    return o;
  }
  void Advance(std::chrono::milliseconds d) { now_.store(now_.load() + d); }

  testsupport::ScopedZone zone_{"Asia/Shanghai"};
  testsupport::TempDir dir_;
  // Atomic, so that the clock can be read on another thread while a test advances it.
  std::atomic<system_clock::time_point> now_{kStart};
};

TEST_F(RotatingFileTest, RotatesBeforeALineWouldPassTheLimitAndCompresses) {
  RotatingFile f(Options(100));
  std::string line(40, 'a');
  line.back() = '\n';
  ASSERT_TRUE(f.Write(line));
  ASSERT_TRUE(f.Write(line));  // 80 bytes: still fits
  Advance(std::chrono::milliseconds(1500));
  ASSERT_TRUE(f.Write("third\n"));  // 86
  ASSERT_TRUE(f.Write(line));       // 126 > 100: rotates first
  // Names and contents are compared only after this wait; before it a backup may not be compressed
  // yet.
  f.WaitIdle();

  // The stamp is the moment of the rotation, 1.5 seconds after the start, not the time of the
  // backup's first line.
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"app.log", "app-2024-05-01T12-00-01.500.log.gz"}));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "app.log"), line);
  EXPECT_EQ(Gunzip(dir_ / "app-2024-05-01T12-00-01.500.log.gz"), line + line + "third\n");
}

TEST_F(RotatingFileTest, KeepsAtMostMaxBackupsNewestFirst) {
  auto o = Options(10);
  o.max_backups = 3;
  RotatingFile f(o);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(f.Write("line " + std::to_string(i) + "\n"));
    Advance(std::chrono::seconds(1));
  }
  f.WaitIdle();
  // Six writes, five rotations at 12:00:01 … 12:00:05; the three newest stay.
  EXPECT_EQ(Names(dir_.path()),
            (std::set<std::string>{"app.log", "app-2024-05-01T12-00-03.000.log.gz", "app-2024-05-01T12-00-04.000.log.gz",
                                   "app-2024-05-01T12-00-05.000.log.gz"}));
  EXPECT_EQ(Gunzip(dir_ / "app-2024-05-01T12-00-05.000.log.gz"), "line 4\n");
}

TEST_F(RotatingFileTest, RemovesBackupsOlderThanTheAgeLimitLeftByAnEarlierRun) {
  // Backups of an earlier run: 16 days old (gone), 14 days old uncompressed (compressed now),
  // and files that only look alike (left alone).
  testsupport::WriteFile(dir_ / "app-2024-04-15T11-00-00.000.log.gz", "old");
  // The same stamp without .gz: age must remove plain and compressed backups alike.
  testsupport::WriteFile(dir_ / "app-2024-04-15T11-00-00.000.log", "old");
  testsupport::WriteFile(dir_ / "app-2024-04-17T13-00-00.000.log", "recent\n");
  testsupport::WriteFile(dir_ / "app-notastamp.log", "x");
  testsupport::WriteFile(dir_ / "other-2024-04-01T00-00-00.000.log", "x");
  auto o = Options(1000);
  // With the clock at noon on 1 May the cut falls at noon on 16 April. All these files were
  // created just now, so age has to come from the stamp in the name. The single short write causes
  // no rotation, so old backups are dealt with even without one.
  o.max_age = std::chrono::hours(24 * 15);
  RotatingFile f(o);
  ASSERT_TRUE(f.Write("new\n"));
  f.WaitIdle();
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"app.log", "app-2024-04-17T13-00-00.000.log.gz",
                                                       "app-notastamp.log", "other-2024-04-01T00-00-00.000.log"}));
  EXPECT_EQ(Gunzip(dir_ / "app-2024-04-17T13-00-00.000.log.gz"), "recent\n");
}

TEST_F(RotatingFileTest, RotationsWithinOneMillisecondKeepEveryBackup) {
  RotatingFile f(Options(5));
  // The clock stands still, so all three rotations ask for the same stamp. Each later one takes
  // the next free millisecond instead of overwriting a backup, and the names still follow the
  // order of writing.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(f.Write("line" + std::to_string(i) + "\n"));
  f.WaitIdle();
  EXPECT_EQ(Names(dir_.path()),
            (std::set<std::string>{"app.log", "app-2024-05-01T12-00-00.000.log.gz", "app-2024-05-01T12-00-00.001.log.gz",
                                   "app-2024-05-01T12-00-00.002.log.gz"}));
  EXPECT_EQ(Gunzip(dir_ / "app-2024-05-01T12-00-00.000.log.gz"), "line0\n");
  EXPECT_EQ(Gunzip(dir_ / "app-2024-05-01T12-00-00.002.log.gz"), "line2\n");
}

TEST_F(RotatingFileTest, ALineLongerThanTheLimitIsWrittenWhole) {
  RotatingFile f(Options(10));
  std::string big(64, 'b');
  ASSERT_TRUE(f.Write(big));
  ASSERT_TRUE(f.Write("small\n"));
  f.WaitIdle();
  EXPECT_EQ(testsupport::ReadFile(dir_ / "app.log"), "small\n");
  // The first stamp belongs to the long line itself: an empty file isn't rotated, even when the
  // line to come is over the limit.
  EXPECT_EQ(Gunzip(dir_ / "app-2024-05-01T12-00-00.000.log.gz"), big);
}

TEST_F(RotatingFileTest, AppendsToAnExistingFileAndCountsItsSize) {
  testsupport::WriteFile(dir_ / "app.log", std::string(90, 'x'));
  RotatingFile f(Options(100));
  // The 90 bytes already on disk count: with these 11 the file would pass 100. Counting from zero
  // would have appended the line instead.
  ASSERT_TRUE(f.Write("0123456789\n"));  // 101 > 100
  f.WaitIdle();
  EXPECT_EQ(testsupport::ReadFile(dir_ / "app.log"), "0123456789\n");
}

TEST_F(RotatingFileTest, CreatesMissingFoldersAndReportsAnUnopenableFile) {
  auto o = Options(100);
  o.path = dir_ / "a/b/app.log";
  RotatingFile ok(o);
  ASSERT_TRUE(ok.Write("x\n"));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "a/b/app.log"), "x\n");

  testsupport::WriteFile(dir_ / "plain", "");
  o.path = dir_ / "plain/app.log";  // a file where a folder should be
  // Construction succeeds even for a path that can't be opened; the failure comes back as the
  // result of the write, with the path in its message.
  RotatingFile bad(o);
  auto r = bad.Write("x\n");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("open " + (dir_ / "plain/app.log")), std::string::npos) << r.error().message;
}

}  // namespace
