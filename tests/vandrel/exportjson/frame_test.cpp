/*
 * Exercises the shared file helpers: writing a value as compact JSON, copying a file, and loading
 * a table with one of several loaders that differ in their messages and in what a failure does.
 * Writing and copying must leave an earlier output whole when they fail. Most loaders log and
 * return, while the pass table loader and string2Float end the process, so those cases run in a
 * child process. WorkRoot has to be created before any helper that uses relative paths.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/copy.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;

// Counts the direct entries of a folder, subfolders included, so a leftover temporary file shows
// up as one too many.
std::size_t FilesIn(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(WriteServerJson, WritesOneCompactValueAndALineFeed) {
  WorkRoot root;
  LogCapture log;
  json::Slice<std::int64_t> v{1, 2};
  // Only a name is passed, yet the file is found under root.Out, so the WorkRoot must already be
  // alive.
  EXPECT_TRUE(WriteServerJson(ServerJsonFile("a.json"), v));
  EXPECT_EQ(root.Read(root.Out("a.json")), "[1,2]\n");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"info: Encoder success"});
  struct stat st {};
  ASSERT_EQ(::stat(root.Out("a.json").c_str(), &st), 0);
  // umask can be read only by setting it, so it is set to 0 for a moment and then put back.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // The output gets the permissions of an ordinarily created file: with a mask of 022 that is
  // 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST(WriteServerJson, AFailedWriteLeavesTheEarlierFileWhole) {
  WorkRoot root;
  root.Write(root.Out("a.json"), "earlier output");
  LogCapture log;
  // JSON has no form for NaN. It comes second, so the failure arrives after a value that could be
  // encoded.
  json::Slice<double> v{1.0, std::nan("")};
  EXPECT_FALSE(WriteServerJson(ServerJsonFile("a.json"), v));
  EXPECT_EQ(root.Read(root.Out("a.json")), "earlier output");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"error: Encoder failed " + root.Out("a.json") +
                                                  ": json: unsupported value: NaN"});
  EXPECT_EQ(FilesIn(root.path() + "/serverjson"), 1u);  // no temporary file left
}

TEST(WriteServerJson, AnOutputThatCannotBeOpenedIsLoggedTwiceWithItsFullPath) {
  WorkRoot root;
  LogCapture log;
  json::Slice<std::int64_t> v{1};
  EXPECT_FALSE(WriteServerJson(ServerJsonFile("missing/a.json"), v));
  auto lines = log.Lines();
  // One failure gives two lines: the first has the full path and the system's reason, the second
  // is the general encoding failure.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("error: 写日志文件失败 open " + root.Out("missing/a.json") + ": no such file"))
      << lines[0];
  EXPECT_EQ(lines[1], "error: Encoder failed invalid argument");

  // One that exists but can't be replaced (a folder in its place) reads the same.
  std::filesystem::create_directories(root.Out("b.json"));
  // A second capture keeps the lines of this write apart from those above.
  LogCapture replaced;
  EXPECT_FALSE(WriteServerJson(ServerJsonFile("b.json"), v));
  lines = replaced.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("error: 写日志文件失败 rename " + root.Out("b.json") + ": is a directory")) << lines[0];
  EXPECT_EQ(lines[1], "error: Encoder failed invalid argument");
  // The one entry is the folder b.json itself. The earlier failed write didn't create the folder
  // "missing" either.
  EXPECT_EQ(FilesIn(root.path() + "/serverjson"), 1u) << "no temporary file left beside the folder";
}

TEST(CopyFile, ByteForByteAndMissingSourcesKeepTheEarlierCopy) {
  WorkRoot root;
  // The length is given because the zero byte would otherwise end the string after three
  // characters. The carriage return and the byte 0xff would expose any conversion of line ends or
  // text encoding.
  std::string content("a\r\n\0\xff\"\\u4e2d", 11);
  root.Write(root.In("t.json"), content);
  auto [n, err] = CopyFile(root.Out("t.json"), root.In("t.json"));
  EXPECT_EQ(err, std::nullopt);
  EXPECT_EQ(n, 11);
  EXPECT_EQ(root.Read(root.Out("t.json")), content);

  root.Write(root.Out("gone.json"), "earlier copy");
  LogCapture log;
  auto [n2, err2] = CopyFile(root.Out("gone.json"), root.In("gone.json"));
  EXPECT_TRUE(err2.has_value());
  EXPECT_EQ(root.Read(root.Out("gone.json")), "earlier copy");
  // The line feed belongs to the message itself, so it has to be in the expected text.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"error: open file err = open " + root.In("gone.json") +
                                                  ": no such file or directory\n"});

  // The source is readable here, so the error comes from the destination, whose folder doesn't
  // exist.
  auto [n3, err3] = CopyFile(root.path() + "/nowhere/t.json", root.In("t.json"));
  EXPECT_TRUE(err3.has_value());
}

TEST(Loaders, MessagesOfEachLoader) {
  WorkRoot root;
  root.Write(root.In("bad.json"), "[1,");
  root.Write(root.In("ok.json"), "[1]");
  json::Slice<std::int64_t> target;
  LogCapture log;
  loadJsonFile(root.In("ok.json"), target);
  loadJsonFile(root.In("bad.json"), target);
  EXPECT_EQ(loadFile(root.In("ok.json"), target), std::nullopt);
  // loadFile and loadFunctionOpenFile get paths relative to the working directory, which WorkRoot
  // places beside the json folder. They log the path as given, while loadJsonFile logs only the
  // file's name.
  EXPECT_TRUE(loadFile("../json/bad.json", target).has_value());
  EXPECT_TRUE(loadFile("../json/none.json", target).has_value());
  loadFunctionOpenFile("../json/bad.json", target);
  auto lines = log.Lines();
  // Six calls give seven lines, because the missing file is reported once for opening and once for
  // decoding.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "info: ok.json Decoder success");
  EXPECT_EQ(lines[1], "error: bad.json Decoder failed. unexpected end of JSON input");
  EXPECT_EQ(lines[2], "info: " + root.In("ok.json") + " Decoder success");
  EXPECT_EQ(lines[3], "error: ../json/bad.json Decoder failed unexpected end of JSON input");
  EXPECT_EQ(lines[4], "error: 读取文件失败 ../json/none.json open ../json/none.json: no such file or directory");
  EXPECT_EQ(lines[5], "error: ../json/none.json Decoder failed invalid argument");
  EXPECT_EQ(lines[6], "error: loadFunctionOpenFile Decoder failed  ../json/bad.json unexpected end of JSON input");
}

TEST(Loaders, String2Float) {
  EXPECT_EQ(string2Float(""), 0);
  EXPECT_EQ(string2Float("2.5"), 2.5);
  EXPECT_EQ(string2Float("-1e2"), -100);
  // Text that isn't a number ends the process with status 1. EXPECT_EXIT runs the call in a child
  // process, so the remaining tests go on.
  EXPECT_EXIT(string2Float("abc"), ::testing::ExitedWithCode(1), "");
}

// A missing file and broken JSON both end the process with status 1, where the other loaders log
// and return. Only a table that decodes lets the call return.
TEST(Loaders, APassTableThatCannotBeReadEndsTheRun) {
  json::Slice<std::int64_t> target;
  EXPECT_EXIT(loadLoadPassFile("/nonexistent/Pass.json", target), ::testing::ExitedWithCode(1), "");
  WorkRoot root;
  root.Write(root.In("Pass.json"), "[1,");
  EXPECT_EXIT(loadLoadPassFile(root.In("Pass.json"), target), ::testing::ExitedWithCode(1), "");
  root.Write(root.In("Pass.json"), "[1,2]");
  loadLoadPassFile(root.In("Pass.json"), target);
  EXPECT_EQ(target.size(), 2u);
}

}  // namespace
}  // namespace vandrel::exportjson
