#include "plindor/platform/log/log.hpp"
#include "plindor/platform/log/counted.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/zone.hpp"

namespace {

using namespace plindor::log;
using std::chrono::system_clock;

const system_clock::time_point kLogNoon = system_clock::from_time_t(1714536000);  // 12:00 +08:00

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
    SetClockForTest([] { return kLogNoon; });
    ResetCountsForTest();  // no count of an earlier test reaches this one's file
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
  Flush();
  std::string file = testsupport::ReadFile(dir_ / "main.log");
  EXPECT_EQ(file,
            "\x1b[33mWARN\x1b[0m[2024-05-01 12:00:00] shown 2" + std::string(37, ' ') + " \n" +
                "\x1b[31mERRO\x1b[0m[2024-05-01 12:00:00] with fields" + std::string(33, ' ') + " " +
                " \x1b[31ma\x1b[0m=1 \x1b[31mb\x1b[0m=2\n");
  EXPECT_EQ(Drain(echo_[0]), file);
  EXPECT_FALSE(Enabled(Level::Info));
  EXPECT_TRUE(Enabled(Level::Warn));
}

// Whatever a line quotes (a form field, a peer's answer, a field's value), a signed token in it is
// written masked, in the main form and the text form alike.
TEST_F(LogTest, ATokenInAnyLineIsMasked) {
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6MX0.c2lnbmF0dXJl";
  SetupMain(Level::Debug, Sink("main.log"));
  ResetAccessForTest();
  SetupAccess(Sink("access.log"));
  Warn("api req:{{Msg:{} LogFile:x}}", token);
  Write(Level::Info, "fields", {{"sn", "a%2E" + token}, {"ok", "1.2.3"}});
  Access({{"path", "/p?t=" + token}});
  Flush();
  for (const char* file : {"main.log", "access.log"}) {
    std::string text = testsupport::ReadFile(dir_ / file);
    EXPECT_EQ(text.find("c2lnbmF0dXJl"), std::string::npos) << file << ": " << text;
    EXPECT_NE(text.find("******"), std::string::npos) << file << ": " << text;
  }
  EXPECT_NE(testsupport::ReadFile(dir_ / "main.log").find("ok\x1b[0m=1.2.3"), std::string::npos);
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
  Flush();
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
  Flush();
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
  sink.file.now = [] { return kLogNoon; };
  sink.file.compress = false;  // the leaked sink's background work would outlive the folder
  sink.echo_fd = -1;
  SetupMain(Level::Debug, sink);
  for (int i = 0; i < 3; ++i) Info("line {}", i);  // 73 bytes each, written in one batch
  Flush();
  EXPECT_NE(testsupport::ReadFile(dir_ / "small-2024-05-01T12-00-00.000.log").find("line 1"), std::string::npos);
  EXPECT_NE(testsupport::ReadFile(dir_ / "small.log").find("line 2"), std::string::npos);
}

// Many tasks log at once, far more lines than the writer's queue holds: every line arrives whole,
// each task's lines in its order, and the echo carries exactly what the file holds.
TEST_F(LogTest, LinesFromManyThreadsAllArriveInOrderPerThread) {
  SetupMain(Level::Debug, SinkOptions{RotateOptions{.path = dir_ / "busy.log", .compress = false}, -1});
  ResetAccessForTest();
  int echo = ::open((dir_ / "busy-echo").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(echo, 0);
  SetupAccess(SinkOptions{RotateOptions{.path = dir_ / "busy-access.log", .compress = false}, echo});
  constexpr int kThreads = 8, kLines = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        Info("t{} n{}", t, i);
        Access({{"t", std::to_string(t)}, {"n", std::to_string(i)}});
      }
    });
  for (auto& th : threads) th.join();
  Flush();
  ::close(echo);
  std::string access = testsupport::ReadFile(dir_ / "busy-access.log");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "busy-echo"), access);
  std::string main = testsupport::ReadFile(dir_ / "busy.log");
  std::vector<int> next_main(kThreads, 0), next_access(kThreads, 0);
  std::istringstream lines(main);
  for (std::string line; std::getline(lines, line);) {
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("] t"), "] t%d n%d", &t, &n), 2) << line;
    ASSERT_EQ(n, next_main[t]++) << line;
  }
  std::istringstream access_lines(access);
  for (std::string line; std::getline(access_lines, line);) {
    int n = -1, t = -1;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find(" n="), " n=%d t=%d", &n, &t), 2) << line;
    ASSERT_EQ(n, next_access[t]++) << line;
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(next_main[t], kLines);
    EXPECT_EQ(next_access[t], kLines);
  }
  ResetAccessForTest();
}

// Lines of a request scope keep the first of each form per second; every other is counted in the
// reports that follow, so kept and counted add up to what was logged. Outside a scope, and once
// the outermost scope ends, nothing is left out.
TEST_F(LogTest, RequestScopesBoundEachFormsLinesAndReportTheRest) {
  SetupMain(Level::Debug, SinkOptions{RotateOptions{.path = dir_ / "flood.log", .compress = false}, -1});
  constexpr int kThreads = 4, kLines = 500;
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      RequestScope scope;
      for (int i = 0; i < kLines; ++i) {
        RequestScope nested;
        Warn("flood {}", i);
      }
      Write(Level::Error, "plain message");
    });
  for (auto& th : threads) th.join();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  for (int i = 0; i < 30; ++i) Info("outside {}", i);

  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  };
  // What the reports counted of one form, summed over every report so far.
  auto reported = [](const std::string& text, const std::string& quoted_form) {
    std::uint64_t sum = 0;
    std::string tail = " × " + quoted_form;
    for (std::size_t at = 0; (at = text.find(tail, at)) != std::string::npos; at += tail.size()) {
      std::size_t from = text.find_last_not_of("0123456789", at - 1) + 1;
      sum += std::stoull(text.substr(from, at - from));
    }
    return sum;
  };
  std::string file;
  for (int i = 0; i < 100; ++i) {
    Flush();
    file = testsupport::ReadFile(dir_ / "flood.log");
    if (count(file, "] flood ") + reported(file, "\"flood {}\"") >= kThreads * kLines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int kept = count(file, "] flood ");
  EXPECT_GE(kept, 10);
  EXPECT_LE(kept, 10 * (seconds + 2)) << file;
  EXPECT_EQ(kept + reported(file, "\"flood {}\""), kThreads * kLines) << file;
  EXPECT_EQ(count(file, "] plain message"), kThreads);  // a second form of its own
  EXPECT_EQ(count(file, "] outside "), 30);
  EXPECT_NE(file.find("WARN\x1b[0m[2024-05-01 12:00:00] log: "), std::string::npos) << file;
}

// Within a scope a line's form is its format string, or for a message built beforehand the place
// that wrote it: lines that differ only in their values share one budget.
TEST_F(LogTest, AFormIsTheFormatOrThePlaceNeverTheText) {
  SetupMain(Level::Debug, SinkOptions{RotateOptions{.path = dir_ / "forms.log", .compress = false}, -1});
  constexpr int kLines = 200;
  auto started = std::chrono::steady_clock::now();
  {
    RequestScope scope;
    for (int i = 0; i < kLines; ++i) {
      Write(Level::Info, "built " + std::to_string(i) + " of " + std::string(120, 'v'));
      Line(Level::Info, {{"from", "test"}}, "with fields {} {}", std::string(120, 'v'), i);
    }
  }
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  };
  std::string file;
  for (int i = 0; i < 100; ++i) {
    Flush();
    file = testsupport::ReadFile(dir_ / "forms.log");
    if (file.find("\"with fields {} {}\"") != std::string::npos && file.find("log_test.cpp:") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const char* kept : {"] built ", "] with fields "}) {
    EXPECT_GE(count(file, kept), 10) << kept;
    EXPECT_LE(count(file, kept), 10 * (seconds + 2)) << kept << file;
  }
  EXPECT_NE(file.find("\"with fields {} {}\""), std::string::npos) << file;
  EXPECT_NE(file.find("tests/platform/log/log_test.cpp:"), std::string::npos) << file;  // the place, relative
  EXPECT_EQ(file.find("\"built "), std::string::npos) << file;
}

// SQL log entries go to standard output as given, at any level, in order.
TEST_F(LogTest, SqlEntriesReachStandardOutputAsGiven) {
  SetupMain(Level::Panic, Sink("main.log"));
  ::testing::internal::CaptureStdout();
  Sql("\r\n2024/05/01 12:00:00 a.cpp:1\n[0.100ms] [rows:1] SELECT 1\n");
  Sql("second\n");
  Flush();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\r\n2024/05/01 12:00:00 a.cpp:1\n[0.100ms] [rows:1] SELECT 1\nsecond\n");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "main.log"), "");
}

// Lines still queued when the process ends are written: by the exit handler, and before a fatal
// line ends it without one. The forked child has no writer of its parent: it starts its own.
TEST_F(LogTest, QueuedLinesAreWrittenWhenTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (bool fatal : {false, true}) {
    std::string path = dir_ / (fatal ? "fatal-end.log" : "exit-end.log");
    EXPECT_EXIT(
        {
          SetupMain(Level::Debug, SinkOptions{RotateOptions{.path = path, .compress = false}, -1});
          for (int i = 0; i < 20000; ++i) Info("queued {}", i);
          if (fatal) Fatal("last");
          std::exit(0);
        },
        ::testing::ExitedWithCode(fatal ? 1 : 0), "");
    std::string file = testsupport::ReadFile(path);
    EXPECT_NE(file.find("queued 19999"), std::string::npos) << (fatal ? "fatal" : "exit");
    EXPECT_EQ(fatal, file.find("last") != std::string::npos);
  }
}

}  // namespace
