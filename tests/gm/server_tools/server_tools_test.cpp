/*
 * Checks the version service client against a local HTTP double, and the setting of the server
 * clock against a script that records its arguments. The double returns a prepared reply per path
 * and keeps the requests, so both directions can be compared. The clock tests steer the code
 * through the environment variables DATE_COMMAND and ADMIN_MODE, which TearDown removes again so
 * that they do not leak into later tests.
 */
#include "plindor/gm/clock/server_clock.hpp"
#include "plindor/gm/version/version_service.hpp"

#include "plindor/platform/json/write.hpp"
#include "tests/support/process.hpp"
#include "tests/support/version_double.hpp"
#include "tests/support/zone.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <utility>

namespace plindor::gm {
namespace {

using testsupport::Reply;

TEST(VersionService, RelaysTheThreeCalls) {
  testsupport::VersionDouble service;
  service.SetJson("/version/index", R"({"error":"","data":{"index":7},"msg":""})");
  service.SetJson("/version/scan", R"({"error":"","data":["1.0.1","1.0.2",5],"msg":""})");
  service.SetJson("/version/update", R"({"error":"","data":null,"msg":"ok"})");
  // The extra slash must not double up: the targets below still begin with a single one.
  VersionService v(service.url() + "/");

  // The space and the & have to be escaped, as a bare & would start a second query parameter.
  auto index = v.Index("1.0.2 beta&x");
  ASSERT_TRUE(index) << index.error().message;
  EXPECT_EQ(json::Serialize(*index), R"({"index":7})");
  auto list = v.List();
  ASSERT_TRUE(list);
  // The number 5 is no text and becomes an empty entry, so the list keeps its length of three.
  EXPECT_EQ(*list, (std::vector<std::string>{"1.0.1", "1.0.2", ""}));
  ASSERT_TRUE(v.Release(3, "1.0.2"));

  auto got = service.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].target, "/version/index?v=1.0.2%20beta%26x");
  EXPECT_EQ(got[1].target, "/version/scan");
  EXPECT_EQ(got[2].method, "POST");
  EXPECT_EQ(got[2].path, "/version/update");
  EXPECT_EQ(got[2].Header("Content-Type"), "application/json");
  EXPECT_EQ(got[2].body, R"({"index":3,"version":"1.0.2"})");
}

TEST(VersionService, FailuresCarryTheirText) {
  testsupport::VersionDouble service;
  // The 500 ms are there for the hang case, which must end in an error well inside the 5 s checked
  // below.
  VersionService v(service.url(), std::chrono::milliseconds(500));
  struct Case {
    const char* name;
    Reply reply;
    std::string text;  // empty: any
  } cases[] = {
      {"error with 200", {.body = R"({"error":"no such version","data":null})"}, "no such version"},
      {"500 with a JSON body", {.status = 500, .reason = "Internal Server Error", .body = R"({"error":"","data":[]})"}, ""},
      {"not JSON", {.body = "<html>"}, ""},
      {"hang", {.hang = true}, ""},
  };
  for (const Case& c : cases) {
    service.Set("/version/update", c.reply);
    auto start = std::chrono::steady_clock::now();
    auto r = v.Release(1, "x");
    if (std::string(c.name) == "500 with a JSON body") {
      EXPECT_TRUE(r) << c.name;  // the status is not looked at
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_FALSE(r.error().message.empty()) << c.name;
    // A text from the service's own error field comes through unchanged, although the HTTP status
    // was 200.
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().message, c.text);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
  }
  // Nobody listening.
  EXPECT_FALSE(VersionService("http://127.0.0.1:1", std::chrono::milliseconds(500)).List());
}

// A date program that records its arguments, one per line, and exits with the given status.
class ServerClock : public ::testing::Test {
 protected:
  void SetUp() override { UseScript(0); }
  // The script writes one argument per line, so an argument with a space in it can be told from
  // two arguments.
  void UseScript(int status) {
    std::string path = dir_ / "date";
    // The temporary stream closes at the end of this statement; Linux refuses to run a file that
    // is still open for writing.
    std::ofstream(path) << "#!/bin/bash\nfor a in \"$@\"; do echo \"$a\"; done > " << (dir_ / "argv")
                        << "\necho set\nexit " << status << "\n";
    ::chmod(path.c_str(), 0755);
    ::setenv("DATE_COMMAND", path.c_str(), 1);
  }
  // Without an argv file nothing is read and the result is empty, which the tests take as "the
  // program did not run".
  std::string Argv() {
    std::ifstream in(dir_ / "argv");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void TearDown() override { ::unsetenv("DATE_COMMAND"); ::unsetenv("ADMIN_MODE"); }
  testsupport::TempDir dir_;
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

TEST_F(ServerClock, SetsTheClockFromTheReformattedTime) {
  ASSERT_TRUE(EditServerDate(1, "2024-05-15 13:45:00"));
  // Two arguments arrive: -s, and one text in which only the dashes of the date are gone.
  EXPECT_EQ(Argv(), "-s\n20240515 13:45:00\n");

  UseScript(1);
  auto r = EditServerDate(1, "2024-05-15 13:45:00");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "命令执行失败:exit status 1");
}

// The years 1 and 9999 reach the date program as they were asked for, never as another moment.
TEST_F(ServerClock, PassesTheOuterYearsOnUnchanged) {
  // A 64-bit count of nanoseconds since 1970 reaches from a fraction of a second after 1677-09-21
  // 00:12:43 into the year 2262. All four rows lie outside that span and would turn into other
  // moments if they passed through such a count.
  for (auto [text, arg] : {std::pair{"0001-01-01 00:00:00", "00010101 00:00:00"},
                           std::pair{"1677-09-21 00:12:43", "16770921 00:12:43"},
                           std::pair{"2300-01-01 00:00:00", "23000101 00:00:00"},
                           std::pair{"9999-12-31 23:59:59", "99991231 23:59:59"}}) {
    ASSERT_TRUE(EditServerDate(1, text)) << text;
    EXPECT_EQ(Argv(), std::string("-s\n") + arg + "\n") << text;
  }
}

TEST_F(ServerClock, AnUnreadableTimeRunsNothing) {
  // Refused in turn: no text, no time of day, trailing text, a date without dashes, the year 0, a
  // five-digit year and 29 February outside a leap year.
  for (const char* text : {"", "2024-05-15", "2024-05-15 13:45:00; rm -rf /", "00010101 00:00:00",
                           "0000-12-31 00:00:00", "10000-01-01 00:00:00", "2023-02-29 00:00:00"}) {
    ::unlink((dir_ / "argv").c_str());
    EXPECT_FALSE(EditServerDate(1, text)) << text;
    EXPECT_EQ(Argv(), "") << text;
  }
  ::setenv("DATE_COMMAND", (dir_ / "missing").c_str(), 1);
  // A program that cannot be started shares its prefix with one that exits with an error; only
  // that prefix is checked.
  auto r = EditServerDate(1, "2024-05-15 13:45:00");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("命令执行失败:")) << r.error().message;
}

TEST_F(ServerClock, OnlyADebugBackEndMaySetIt) {
  struct Case {
    const char* mode;
    bool may;
  } cases[] = {{"debug", true}, {"release", false}, {"", false}, {"Debug", false}, {"test", false}};
  // Only the exact text debug counts: case matters, and an empty value gives no permission.
  for (const Case& c : cases) {
    ::setenv("ADMIN_MODE", c.mode, 1);
    EXPECT_EQ(ClockMayBeSet(), c.may) << c.mode;
  }
  // Ten characters of date, one space and eight of time.
  EXPECT_EQ(GetServerDate().size(), 19u);
}

}  // namespace
}  // namespace plindor::gm
