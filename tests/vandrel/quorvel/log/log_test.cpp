/*
 * Checks the log from the hook that buffers lines into dated files up to the fatal path that ends
 * the process. The BufferedLog tests send lines through a logger and its hook, then read the file
 * back after a flush, by the flush task or once the buffer is full. The FatalPath tests run their
 * statements in a child process, since those end in an exit, and then examine the files it left
 * behind.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "tests/support/process.hpp"
#include "vandrel/platform/bufio/bufio.hpp"
#include "vandrel/quorvel/lfshook/lfshook.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::log {
namespace {

using logger::Level;
using testsupport::ReadFile;
using testsupport::TempDir;

// The single file a hook for dir/name wrote so far, or "".
std::string LogText(const std::string& dir, const std::string& prefix) {
  // Directory order is unspecified, so the result is only definite while one file has the prefix.
  // The callers' trailing dot matters: "vandrel.log." does not match the "vandrel.logstderr." file
  // in the same folder.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) return ReadFile(e.path().string());
  return "";
}

// The newline ends a line and opens no new one: "a\nb\n" gives "a" and "b", without an empty item
// at the end, so sizes count log lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

class BufferedLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    hook_ = NewLfsHook(dir_ / "t.log", std::chrono::hours(24), 12);
    logger_.SetLevel(Level::kInfo);
    logger_.AddHook(hook_);
  }
  std::string Text() { return LogText(dir_.path(), "t.log."); }

  // Declared before the hook and the logger, so it is destroyed after both of them.
  TempDir dir_;
  std::shared_ptr<lfshook::LfsHook> hook_;
  logger::Logger logger_;
};

// Debug and trace lie below the level set in SetUp, so three of the five lines remain. The newline
// at the end of the error text is escaped within the JSON string, which keeps each record on one
// line.
TEST_F(BufferedLog, JsonLinesReachTheFileOnFlush) {
  logger_.Log(Level::kDebug, "hidden");
  logger_.Log(Level::kTrace, "hidden");
  logger_.Log(Level::kInfo, "param: v1.16 1");
  logger_.Log(Level::kWarning, "a <b> & c");
  logger_.Log(Level::kError, "open file err = x\n");
  // Short lines wait in the buffer, so the file is read only after this flush.
  hook_->SafeCheckWriteBuffer(Level::kError);
  auto lines = Lines(Text());
  ASSERT_EQ(lines.size(), 3u) << Text();
  // The pattern fixes the key order and allows nothing after the time. The delimiter `re` is
  // needed because the pattern itself contains )" and would otherwise end the raw string early.
  std::regex line(R"re(\{"level":"(\w+)","msg":"(.*)","time":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
  EXPECT_EQ(m[1], "info");
  EXPECT_EQ(m[2], "param: v1.16 1");
  ASSERT_TRUE(std::regex_match(lines[1], m, line)) << lines[1];
  EXPECT_EQ(m[1], "warning");
  EXPECT_EQ(m[2], R"(a \u003cb\u003e \u0026 c)");
  ASSERT_TRUE(std::regex_match(lines[2], m, line)) << lines[2];
  EXPECT_EQ(m[1], "error");
  EXPECT_EQ(m[2], R"(open file err = x\n)");
}

// Lines with named values keep level, msg and time first, so that a reader of those keys reads
// them alike; the values follow in the order given.
TEST_F(BufferedLog, FieldsFollowTheTime) {
  logger_.Log(Level::kError, "download faild Sign.json 404", {{"setting", "VANDREL_CONFIG_SERVER"}, {"b", "<\"x\">"}});
  hook_->SafeCheckWriteBuffer(Level::kError);
  std::regex line(R"re(\{"level":"error","msg":"download faild Sign.json 404","time":"[0-9: -]{19}",)re"
                  R"re("setting":"VANDREL_CONFIG_SERVER","b":"\\u003c\\"x\\"\\u003e"\})re");
  EXPECT_TRUE(std::regex_match(Lines(Text()).at(0), line)) << Text();
}

TEST_F(BufferedLog, TheFlushTaskWritesTheBufferOut) {
  logger_.Log(Level::kInfo, "soon");
  // There is no explicit flush here. The loop polls for at most 1500 × 20 ms = 30 s and stops as
  // soon as the file has text.
  for (int i = 0; i < 1500 && Text().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(Text().find("soon"), std::string::npos);
}

// Each line takes 1055 bytes with its keys and time. Three make 3165 and the fourth reaches 4220,
// past 4096, so at least three whole lines must be in the file.
TEST_F(BufferedLog, AFullBufferGoesOutWithoutAFlush) {
  std::string big(1000, 'x');
  for (int i = 0; i < 5; ++i) logger_.Log(Level::kInfo, big);
  // at least the lines that filled the first 4096 bytes are in the file, each one whole
  auto lines = Lines(Text());
  ASSERT_GE(lines.size(), 3u);
  // The end of the message followed by the time key shows that the line was not cut within the
  // long text.
  for (const auto& l : lines) EXPECT_NE(l.find(big + "\",\"time\""), std::string::npos);
}

// Levels in the path map go to their own file and the rest to the default path. The test never
// creates "sub", so the hook has to. The second error line must be appended, not replace the
// first.
TEST(LfsHook, PathsAppendToFilesByLevel) {
  TempDir dir;
  lfshook::PathMap paths{{Level::kError, dir / "sub/error.log"}};
  auto hook = lfshook::LfsHook::NewHook(paths, nullptr);
  hook->SetDefaultPath(dir / "all.log");
  logger::Logger l;
  l.AddHook(hook);
  l.Log(Level::kError, "bad");
  l.Log(Level::kInfo, "fine");
  l.Log(Level::kError, "worse");
  EXPECT_EQ(Lines(ReadFile(dir / "sub/error.log")).size(), 2u);
  EXPECT_NE(ReadFile(dir / "all.log").find("msg=\"fine\""), std::string::npos);
}

TEST(LfsHook, TakesEveryLevel) {
  auto hook = lfshook::LfsHook::NewHook(std::string("/dev/null"), nullptr);
  EXPECT_EQ(hook->Levels().size(), 7u);
}

class FatalPath : public ::testing::Test {
 protected:
  // The two folders are siblings so that "../log/vandrel.log" resolves once the child has changed
  // into "work".
  void SetUp() override {
    std::filesystem::create_directories(root_ / "work");
    std::filesystem::create_directories(root_ / "log");
  }
  TempDir root_;
};

TEST_F(FatalPath, ErrorLineThenStackThenExitOne) {
  // The child's change of directory and its log setup do not reach the test process. Code 9 marks
  // a failed chdir, so it cannot pass for the expected 1.
  EXPECT_EXIT(
      {
        if (::chdir((root_ / "work").c_str()) != 0) std::_Exit(9);
        SetSplitFile("../log/vandrel.log");
        Infof("before {}", 1);
        Fatalf("fault {}", "index out of range");
      },
      ::testing::ExitedWithCode(1), "");
  auto lines = Lines(LogText(root_ / "log", "vandrel.log."));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("\"msg\":\"before 1\""), std::string::npos);
  EXPECT_NE(lines[1].find("{\"level\":\"error\",\"msg\":\"fault index out of range\""), std::string::npos);
  EXPECT_TRUE(lines[2].starts_with("{\"level\":\"fatal\",\"msg\":\"")) << lines[2];
  // the stack by function and line, from the caller of the fatal path on
  EXPECT_TRUE(lines[2].starts_with(R"({"level":"fatal","msg":"vandrel::log::Fatal()")) << lines[2];
  // The stack is part of a JSON string, so its line breaks and tabs appear as the escapes \n and
  // \t and the whole stack stays on one log line.
  EXPECT_NE(lines[2].find(R"(\nTestBody\n\t)"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("/tests/vandrel/quorvel/log/log_test.cpp:"), std::string::npos) << lines[2];
}

// The fields are set before Errorf runs, yet its line lacks them: they belong only to the error
// and fatal lines that Fatalf writes.
TEST_F(FatalPath, BothLinesNameWhatTheRunWorkedOn) {
  EXPECT_EXIT(
      {
        if (::chdir((root_ / "work").c_str()) != 0) std::_Exit(9);
        SetSplitFile("../log/vandrel.log");
        SetFatalFields({{"table", "Pass.json"}, {"file", "/d/json/Pass.json"}});
        Errorf("an error line of its own");
        Fatalf("string2Float64 error. {}", "x");
      },
      ::testing::ExitedWithCode(1), "");
  auto lines = Lines(LogText(root_ / "log", "vandrel.log."));
  ASSERT_EQ(lines.size(), 3u);
  // The leading comma and closing brace make ends_with prove that the fields are the last keys,
  // after the time.
  const std::string names = R"(,"table":"Pass.json","file":"/d/json/Pass.json"})";
  EXPECT_FALSE(lines[0].ends_with(names)) << lines[0];
  EXPECT_TRUE(lines[1].starts_with(R"({"level":"error","msg":"string2Float64 error. x","time":)")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(names)) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(names)) << lines[2];
}

TEST_F(FatalPath, FatallnJoinsValuesWithBlanks) {
  EXPECT_EXIT(
      {
        if (::chdir((root_ / "work").c_str()) != 0) std::_Exit(9);
        SetSplitFile("../log/vandrel.log");
        Fatalln("读取json文件失败", "open x: no such file or directory");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(LogText(root_ / "log", "vandrel.log.").find("\"msg\":\"读取json文件失败 open x: no such file or directory\""),
            std::string::npos);
}

// _Exit skips destructors and exit handlers, so the text must have reached the file by the time
// WriteStderr returns.
TEST_F(FatalPath, StandardErrorGoesIntoTheDatedFile) {
  EXPECT_EXIT(
      {
        if (::chdir((root_ / "work").c_str()) != 0) std::_Exit(9);
        SetSplitFile("../log/vandrel.log");
        logger::WriteStderr("to stderr\n");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // The name is rebuilt from the time after the child has ended, so it matches as long as both
  // moments give the same dated name.
  std::string name = StderrFileName(root_ / "log/vandrel.log", now.count());
  EXPECT_TRUE(name.starts_with(root_ / "log/vandrel.logstderr."));
  EXPECT_EQ(ReadFile(name), "to stderr\n");
}

// The child's own _Exit(0) would give code 0, so the expected 1 shows that SetSplitFile itself
// ended the process.
TEST_F(FatalPath, MissingLogFolderEndsTheProcess) {
  std::filesystem::remove_all(root_ / "log");
  EXPECT_EXIT(
      {
        if (::chdir((root_ / "work").c_str()) != 0) std::_Exit(9);
        SetSplitFile("../log/vandrel.log");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace vandrel::log
