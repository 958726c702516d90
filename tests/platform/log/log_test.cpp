#include "plindor/platform/log/log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/process.hpp"
#include "tests/support/zone.hpp"

namespace {

using namespace plindor::log;
using std::chrono::system_clock;

const system_clock::time_point kNoon = system_clock::from_time_t(1714536000);  // 12:00 +08:00

// Reads everything written so far to the read end of a non-blocking pipe.
std::string Drain(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(echo_, O_NONBLOCK | O_CLOEXEC), 0);
    SetClockForTest([] { return kNoon; });
  }
  void TearDown() override {
    SetClockForTest({});
    SetupMain(Level::Debug, SinkOptions{RotateOptions{.path = dir_ / "after.log"}, -1});
    ::close(echo_[0]);
    ::close(echo_[1]);
  }
  SinkOptions Sink(const std::string& name) { return SinkOptions{RotateOptions{.path = dir_ / name}, echo_[1]}; }

  testsupport::ScopedZone zone_{"Asia/Shanghai"};
  testsupport::TempDir dir_;
  int echo_[2];
};

TEST_F(LogTest, LinesBelowTheLevelAreDroppedTheRestGoToFileThenEcho) {
  SetupMain(Level::Warn, Sink("main.log"));
  Info("not shown {}", 1);
  Warn("shown {}", 2);
  Write(Level::Error, "with fields", {{"b", "2"}, {"a", "1"}});
  std::string file = testsupport::ReadFile(dir_ / "main.log");
  EXPECT_EQ(file,
            "\x1b[33mWARN\x1b[0m[2024-05-01 12:00:00] shown 2" + std::string(37, ' ') + " \n" +
                "\x1b[31mERRO\x1b[0m[2024-05-01 12:00:00] with fields" + std::string(33, ' ') + " " +
                " \x1b[31ma\x1b[0m=1 \x1b[31mb\x1b[0m=2\n");
  EXPECT_EQ(Drain(echo_[0]), file);
  EXPECT_FALSE(Enabled(Level::Info));
  EXPECT_TRUE(Enabled(Level::Warn));
}

TEST_F(LogTest, PanicIsWrittenAtAnyLevelThenThrown) {
  SetupMain(Level::Panic, Sink("main.log"));
  Error("dropped");
  try {
    Panicf("服务启动失败：{}", "bind: address in use");
    FAIL() << "no throw";
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "服务启动失败：bind: address in use");
  }
  EXPECT_NE(testsupport::ReadFile(dir_ / "main.log").find("PANI\x1b[0m[2024-05-01 12:00:00] 服务启动失败：bind"),
            std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "main.log").find("dropped"), std::string::npos);
}

TEST_F(LogTest, FatalWritesAndExitsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // earlier tests left mill threads behind
  EXPECT_EXIT(
      {
        SetupMain(Level::Debug, SinkOptions{RotateOptions{.path = dir_ / "fatal.log"}, 2});
        Fatal("JWT_SECRET {}", "missing");
      },
      ::testing::ExitedWithCode(1), "FATA.*JWT_SECRET missing");
}

TEST_F(LogTest, AFailedFileWriteSkipsTheEchoAndReportsOnStandardError) {
  testsupport::WriteFile(dir_ / "plain", "");
  SetupMain(Level::Debug, Sink("plain/main.log"));
  ::testing::internal::CaptureStderr();
  Info("lost");
  Info("again");  // logging goes on with the next line
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string want = "Failed to write to log, open " + (dir_ / "plain/main.log") + ": Not a directory\n";
  EXPECT_EQ(err, want + want);
  EXPECT_EQ(Drain(echo_[0]), "");
}

TEST_F(LogTest, AccessLinesAndOnlyTheFirstSetUpCounts) {
  ResetAccessForTest();
  SetupAccess(Sink("access.log"));
  SetupAccess(Sink("second.log"));
  Access({{"path", "/api/login"}, {"method", "POST"}, {"latency", "1.5ms"}, {"ua", "curl/8.0 (x)"}});
  std::string want =
      "time=\"2024-05-01T12:00:00+08:00\" level=info latency=1.5ms method=POST path=/api/login ua=\"curl/8.0 (x)\"\n";
  EXPECT_EQ(testsupport::ReadFile(dir_ / "access.log"), want);
  EXPECT_EQ(Drain(echo_[0]), want);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "second.log"));
  ResetAccessForTest();
}

TEST_F(LogTest, MainLogRotatesThroughTheSizeSeam) {
  auto sink = Sink("small.log");
  sink.file.max_bytes = 200;
  sink.file.now = [] { return kNoon; };
  sink.file.compress = false;  // the leaked sink's background work would outlive the folder
  sink.echo_fd = -1;
  SetupMain(Level::Debug, sink);
  for (int i = 0; i < 3; ++i) Info("line {}", i);  // 73 bytes each
  EXPECT_NE(testsupport::ReadFile(dir_ / "small-2024-05-01T12-00-00.000.log").find("line 1"), std::string::npos);
  EXPECT_NE(testsupport::ReadFile(dir_ / "small.log").find("line 2"), std::string::npos);
}

}  // namespace
