/*
 * Checks saving a value as a JSON file and loading it back, with small tests for the path, dump
 * and random string helpers. A save holds the caller's mutex while it encodes and writes, and a
 * failed save must leave the old file whole and no temporary file behind. Failures are provoked at
 * different stages: a value that cannot be encoded, a missing directory, a file-size limit and a
 * directory in the way. Each fixture test works in its own temporary directory.
 */
#include "plindor/utility/file_db.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "plindor/utility/dump.hpp"
#include "plindor/utility/path.hpp"
#include "plindor/utility/rand_string.hpp"
#include "tests/support/services.hpp"

namespace {

namespace fs = std::filesystem;
namespace u = plindor::utility;

// A value whose conversion to JSON fails.
struct Unencodable {};
// Boost.JSON finds this overload through the argument's type, so the exception comes up inside the
// save's own encoding step.
void tag_invoke(const boost::json::value_from_tag&, boost::json::value&, const Unencodable&) {
  throw std::runtime_error("cannot encode this value");
}

// A mutex that lets the test see whether it is held.
struct WatchedMutex {
  // Plain fields are enough because the tests using this mutex run on one thread; it records calls
  // and blocks nobody.
  bool held = false;
  int locks = 0;
  void lock() {
    held = true;
    ++locks;
  }
  void unlock() { held = false; }
};
// Encodes to true or false depending on whether the mutex is held at the moment of conversion, so
// the saved file itself shows if encoding ran under the lock.
struct NeedsLock {
  const WatchedMutex* mu;
};
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& jv, const NeedsLock& v) {
  jv = v.mu->held;
}

// Must run in a child process: the hard limit is lowered too, and an ordinary process cannot raise
// it again. Ignoring SIGXFSZ turns the oversized write into an error return; by default the signal
// would kill the process. The 4096 characters go far past the 8 bytes allowed.
bool SaveUnderFileSizeLimit(const std::string& path) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{8, 8};
  setrlimit(RLIMIT_FSIZE, &limit);
  std::mutex mu;
  return u::SaveDb(mu, std::string(4096, 'x'), path).has_value();
}

class FileDb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / testsupport::UniqueName("filedb");
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next step reads it.
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  // Directory order is unspecified, so tests compare the names themselves when one entry is
  // expected and otherwise just the count.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
  std::mutex mu_;
};

TEST_F(FileDb, SaveReplacesTheFileAndLoadReadsItBack) {
  auto path = (dir_ / "letters.json").string();
  Write(path, "{\"old\":true}");
  std::map<std::string, int> value{{"a", 1}, {"b", 2}};
  ASSERT_TRUE(u::SaveDb(mu_, value, path));
  EXPECT_EQ(Read(path), "{\"a\":1,\"b\":2}");
  EXPECT_EQ(Names(), std::vector<std::string>{"letters.json"});  // no temporary file left

  std::map<std::string, int> loaded;
  ASSERT_TRUE(u::LoadDb(path, loaded));
  EXPECT_EQ(loaded, value);
}

TEST_F(FileDb, MutexHeldForTheWholeSaveAndReleasedOnFailure) {
  WatchedMutex mu;
  auto path = (dir_ / "db.json").string();
  ASSERT_TRUE(u::SaveDb(mu, NeedsLock{&mu}, path));
  EXPECT_EQ(Read(path), "true");  // encoded while the lock was held
  EXPECT_FALSE(mu.held);

  EXPECT_FALSE(u::SaveDb(mu, 1, (dir_ / "missing" / "db.json").string()));
  EXPECT_FALSE(u::SaveDb(mu, Unencodable{}, path));
  EXPECT_FALSE(mu.held);
  // One lock per save, counting the two that failed.
  EXPECT_EQ(mu.locks, 3);
}

TEST_F(FileDb, EncodingFailureLeavesTheOldFile) {
  auto path = (dir_ / "db.json").string();
  Write(path, "[1]");
  auto saved = u::SaveDb(mu_, Unencodable{}, path);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message.find("cannot encode this value"), std::string::npos);
  EXPECT_EQ(Read(path), "[1]");
  EXPECT_EQ(Names().size(), 1u);
}

TEST_F(FileDb, WriteFailureLeavesTheOldFileAndNoTemporary) {
  auto path = (dir_ / "db.json").string();
  Write(path, "[1]");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process, a file-size limit makes the temporary write fail half way.
  EXPECT_EXIT(std::_Exit(SaveUnderFileSizeLimit(path) ? 1 : 0), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Read(path), "[1]");
  EXPECT_EQ(Names(), std::vector<std::string>{"db.json"});
}

TEST_F(FileDb, TargetDirectory) {
  // An empty directory in the way is replaced; a non-empty one stays and the save fails.
  auto empty = dir_ / "empty";
  fs::create_directory(empty);
  ASSERT_TRUE(u::SaveDb(mu_, 7, empty.string()));
  EXPECT_EQ(Read(empty), "7");

  auto full = dir_ / "full";
  fs::create_directories(full / "inside");
  EXPECT_FALSE(u::SaveDb(mu_, 7, full.string()));
  EXPECT_TRUE(fs::is_directory(full / "inside"));
  // The two entries are the file now named "empty" and the directory "full", so the failed save
  // left no temporary file.
  EXPECT_EQ(Names().size(), 2u);
}

// A rename cannot cross file systems, so a temporary file made in the working directory could not
// simply be renamed onto this target.
TEST_F(FileDb, TargetOnAnotherFileSystemThanTheWorkingDirectory) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  fs::path other = fs::path("/dev/shm") / testsupport::UniqueName("filedb");
  fs::create_directories(other);
  auto path = (other / "db.json").string();
  Write(path, "[1]");
  auto saved = u::SaveDb(mu_, 2, path);
  std::string text = Read(path);
  // Cleanup comes before the assertion because a failed ASSERT returns at once, and TearDown
  // removes just dir_. The text is read first for the same reason.
  fs::remove_all(other);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(text, "2");
}

TEST_F(FileDb, LoadFailures) {
  EXPECT_FALSE(u::LoadDb((dir_ / "none.json").string()));
  auto bad = dir_ / "bad.json";
  Write(bad, "{not json");
  EXPECT_FALSE(u::LoadDb(bad.string()));

  // A file that parses but does not fit the value leaves the value as it was.
  Write(bad, "{\"a\":\"text\"}");
  std::map<std::string, int> value{{"kept", 1}};
  EXPECT_FALSE(u::LoadDb(bad.string(), value));
  EXPECT_EQ(value, (std::map<std::string, int>{{"kept", 1}}));
}

// The flag in the result tells a directory from a file; a missing path is an error, not false.
TEST_F(FileDb, PathExists) {
  auto file = dir_ / "f.txt";
  Write(file, "x");
  auto f = u::PathExists(file.string());
  ASSERT_TRUE(f);
  EXPECT_FALSE(*f);
  auto d = u::PathExists(dir_.string());
  ASSERT_TRUE(d);
  EXPECT_TRUE(*d);
  EXPECT_FALSE(u::PathExists((dir_ / "missing").string()));
}

TEST(DumpToJSON, TextOrTheError) {
  EXPECT_EQ(u::DumpToJSON(std::vector<int>{1, 2}), "[1,2]");
  // A failed conversion returns the exception's text in place of JSON.
  EXPECT_EQ(u::DumpToJSON(Unencodable{}), "cannot encode this value");
}

TEST(RandString, CapitalLettersOfTheGivenLength) {
  EXPECT_EQ(u::RandString(0), "");
  std::string s = u::RandString(64);
  ASSERT_EQ(s.size(), 64u);
  for (char c : s) EXPECT_TRUE(c >= 'A' && c <= 'Z') << c;
}

}  // namespace
