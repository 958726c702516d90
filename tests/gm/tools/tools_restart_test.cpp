/*
 * Checks the runner that starts restart.sh for a version, streams its output as messages and
 * records the run in tools_restart_log. ToolsRestart returns the record's id while the script goes
 * on in the background; once WaitIdle succeeds, messages and record are complete. The messages of
 * a run keep a fixed order: the command line, the output, a notice if the run was stopped by time
 * limit or shutdown, the exit error if there is one, and a closing line that is sent but not
 * recorded. Only one run is allowed at a time.
 */
#include "plindor/gm/tools/tools_restart.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace plindor::gm {
namespace {

using namespace std::chrono_literals;

TEST(ToolOutput, CleaningDropsNulsTurnsEscapedLineEndsAndMendsUtf8) {
  // The length is given because a plain literal would end at its NUL and the case would test only
  // "a".
  EXPECT_EQ(CleanOutput(std::string("a\0b", 3)), "ab");
  // The input holds four literal characters, backslash n backslash t, between x and y; together
  // they become one CR LF.
  EXPECT_EQ(CleanOutput("x\\n\\ty"), "x\r\ny");
  // The first two of the three bytes of 中: each stray byte gets a replacement mark of its own.
  EXPECT_EQ(CleanOutput("\xe4\xb8"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(CleanOutput("中"), "中");
  for (const char* v : {"1.0.2", "v1_2-rc.3", "a"}) EXPECT_TRUE(PlainVersion(v)) << v;
  // The version ends up on a command line, so spaces and shell characters are refused, as are an
  // empty text and one of 129 characters.
  for (std::string v : {std::string(), std::string("1.0; rm -rf /"), std::string("$(id)"), std::string("a b"),
                        std::string(129, '1')})
    EXPECT_FALSE(PlainVersion(v)) << v;
}

// The whole value or nothing: a unit suffix, a count past a day (or past the deadline's range)
// and a sign all fall back to the default, with a warning naming the value.
TEST(ToolTimeLimit, OnlyAWholeNumberOfSecondsUpToADayIsTaken) {
  testsupport::TempDir dir;
  // The log goes to a file of this test, where each round looks for its warning.
  log::SetupMain(log::Level::Debug, log::SinkOptions{log::RotateOptions{.path = dir / "main.log"}, -1});
  struct Case {
    const char* value;
    std::int64_t seconds;
    bool warned;
  };
  // 86400 seconds are one day, the last value taken; 86401 falls back to 600. 10000000000 seconds
  // would be 10^19 nanoseconds, above the 64-bit maximum of about 9.2 * 10^18. An empty value
  // means the default and is no mistake, so it gives no warning.
  for (const Case& c : {Case{"10m", 600, true}, Case{"10000000000", 600, true}, Case{"0", 600, true},
                        Case{"-5", 600, true}, Case{"+5", 600, true}, Case{" 60", 600, true},
                        Case{"99999999999999999999", 600, true}, Case{"", 600, false}, Case{"600", 600, false},
                        Case{"1", 1, false}, Case{"86400", 86400, false}, Case{"86401", 600, true}}) {
    // The file grows from round to round; cutting at the old size leaves only what this value
    // logged.
    const std::size_t before = testsupport::ReadFile(dir / "main.log").size();
    EXPECT_EQ(RestartTimeLimit(c.value).count(), c.seconds) << '"' << c.value << '"';
    // Must come before the read, so that a warning just logged is already in the file.
    log::Flush();
    const std::string logged = testsupport::ReadFile(dir / "main.log").substr(before);
    EXPECT_EQ(logged.find("TOOLS_RESTART_TIMEOUT") != std::string::npos, c.warned) << '"' << c.value << '"';
    if (!c.warned) continue;
    EXPECT_NE(logged.find(c.value), std::string::npos) << logged;
  }
}

// A back-end database with tools_restart_log, BIN_PATH at a temporary folder holding
// restart.sh, and a sender that records every message.
class ToolRuns : public ::testing::Test {
 protected:
  // The runner finds the database through config and the script through BIN_PATH, so both must be
  // in place before a run starts.
  void SetUp() override {
    auto h = orm::Open(db_.dsn());
    ASSERT_TRUE(h);
    ASSERT_TRUE(orm::DB(*h).Exec(orm::CreateTableSql(model::ToolsRestartLog::Meta())));
    config::Databases d;
    d.db = *h;
    config::InstallDatabases(std::move(d));
    ::setenv("BIN_PATH", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    // A run still going would use the sender, the script folder and the database, so it is ended
    // before any of them is taken away.
    tools_.StopRunning();
    tools_.WaitIdle(10s);
    ::unsetenv("BIN_PATH");
    ::unsetenv("TOOLS_RESTART_TIMEOUT");
    config::InstallDatabases({});
  }
  // Replaces the script of the test; call it before the run starts.
  void Script(const std::string& body) {
    std::ofstream(dir_ / "restart.sh") << "#!/bin/bash\n" << body << "\n";
    ::chmod((dir_ / "restart.sh").c_str(), 0755);
  }
  // Runs to the end; the messages of the run.
  std::vector<std::string> RunToEnd(std::int64_t& id, const std::string& version = "1.0.2") {
    auto r = tools_.ToolsRestart(caller_, version);
    // EXPECT, since the ASSERT macros return without a value and do not compile in a function that
    // returns one.
    EXPECT_TRUE(r) << r.error().message;
    id = r ? *r : 0;
    // Texts read before the run is idle could lack its last messages.
    EXPECT_TRUE(tools_.WaitIdle(30s));
    return Texts();
  }
  std::vector<std::string> Texts() {
    // The sender appends during a run, which goes on after ToolsRestart has returned, so reading
    // needs the lock too.
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& m : sent_) out.push_back(m.Msg);
    return out;
  }
  // On failure an empty record is returned, so the caller's checks fail without reading through an
  // absent result.
  model::ToolsRestartLog Row(std::int64_t id) {
    auto row = tools_.ToolsRestartView(id);
    EXPECT_TRUE(row) << row.error().message;
    return row ? *row : model::ToolsRestartLog{};
  }
  // The full text expected in the record's Command and, behind a label, in the first message of a
  // run.
  std::string Command(const std::string& version = "1.0.2") { return "/bin/bash " + (dir_ / "restart.sh") + " " + version; }

  testsupport::TempDatabase db_{"tools"};
  testsupport::TempDir dir_;
  RestartCaller caller_{.admin_id = 5, .username = "ops", .ip = "2001:db8:85a3::8a2e:370:7334", .user_agent = "ua"};
  std::mutex mutex_;
  std::vector<ws::Msg> sent_;
  // Declared last and so destroyed first, while mutex_ and sent_, which the sender uses, still
  // exist.
  ToolRestarts tools_{[this](std::int64_t admin, const ws::Msg& m) {
    EXPECT_EQ(admin, 5);
    std::lock_guard lock(mutex_);
    sent_.push_back(m);
  }};
};

TEST_F(ToolRuns, ARunStreamsItsLinesInOrderAndIsRecorded) {
  Script("echo \"ok $1\"");
  std::int64_t id = 0;
  auto texts = RunToEnd(id);
  EXPECT_EQ(texts, (std::vector<std::string>{"执行命令：" + Command() + "\r\n", "ok 1.0.2\n", "restart complete"}));
  {
    std::lock_guard lock(mutex_);
    for (const auto& m : sent_) {
      EXPECT_EQ(m.Type, 90);
      // The id ties a message to its record: it is the value ToolsRestart returned.
      EXPECT_EQ(m.Id, id);
    }
  }
  auto row = Row(id);
  // The closing "restart complete" is missing here on purpose: it is a message, not output of the
  // run.
  EXPECT_EQ(row.Stdout, texts[0] + texts[1]);
  EXPECT_EQ(row.Command, Command());
  EXPECT_EQ(row.IP, "2001:db8:85a3::8a2e:370:7334");
  EXPECT_EQ(row.Username, "ops");
  EXPECT_EQ(row.UserAgent, "ua");
  EXPECT_GE(row.Latency, 0);
}

TEST_F(ToolRuns, AFailingScriptLongOutputAndACutCharacter) {
  // 2,500 bytes, then 1,023 more and a three-byte character split by the 1,024-byte reads.
  Script("head -c 2500 /dev/zero | tr '\\0' a; printf '%s\\xe4\\xb8\\xad' \"$(head -c 1023 /dev/zero | tr '\\0' b)\"; "
         "exit 1");
  std::int64_t id = 0;
  auto texts = RunToEnd(id);
  ASSERT_GE(texts.size(), 6u);
  EXPECT_EQ(texts[texts.size() - 2], "cmd.Wait() err:exit status 1\r\n");
  EXPECT_EQ(texts.back(), "restart complete");
  std::string output;
  // Skips the command line at the front and the exit error and closing line at the back, leaving
  // only the script's output.
  for (std::size_t i = 1; i + 2 < texts.size(); ++i) {
    // Mending can lengthen a piece: 1,022 plain bytes and two stray ones, each replaced by a
    // three-byte mark, make 1,028.
    EXPECT_LE(texts[i].size(), 1024u + 6u);
    EXPECT_TRUE(bind::ValidUtf8(texts[i]));
    output += texts[i];
  }
  EXPECT_EQ(output.substr(0, 2500), std::string(2500, 'a'));
  // The 1,026 bytes of the printf, read from their start, split after 1,023 b and the first byte
  // of 中. The halves are mended apart and not joined again, so marks appear and the character does
  // not.
  EXPECT_NE(output.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(output.find("中"), std::string::npos);
  EXPECT_EQ(Row(id).Stdout.size(), texts[0].size() + output.size() + texts[texts.size() - 2].size());
}

TEST_F(ToolRuns, ARefusedVersionRunsNothingAndOneRunAtATime) {
  // The sleep keeps the accepted run busy long enough for the second request to meet it.
  Script("touch \"$(dirname \"$0\")/ran\"; sleep 30");
  auto refused = tools_.ToolsRestart(caller_, "1.0;touch x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kBadVersion);
  // A refusal comes before anything else happens: no message and no record.
  EXPECT_TRUE(Texts().empty());
  auto rows = tools_.ToolsRestartLogList(1, 10);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->total, 0);

  ASSERT_TRUE(tools_.ToolsRestart(caller_, "1"));
  auto second = tools_.ToolsRestart(caller_, "2");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, kRestartRunning);
  tools_.StopRunning();
  ASSERT_TRUE(tools_.WaitIdle(10s));
  EXPECT_EQ(Texts()[Texts().size() - 2], "cmd.Wait() err:signal: killed\r\n");
}

TEST_F(ToolRuns, ARunPastItsTimeLimitIsStoppedWithItsOutputSoFar) {
  ::setenv("TOOLS_RESTART_TIMEOUT", "1", 1);
  // The background sleep inherits the script's output. The run ends within 10 s only if the stop
  // does not wait out those 30 s.
  Script("echo before; sleep 30 & wait; echo never");
  std::int64_t id = 0;
  auto start = std::chrono::steady_clock::now();
  auto texts = RunToEnd(id);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Command line, "before", the time limit notice, the exit error and the closing line.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[1], "before\n");
  EXPECT_EQ(texts[2], "执行超时，已停止：超过 1 秒\r\n");
  EXPECT_EQ(texts[3], "cmd.Wait() err:signal: killed\r\n");
  EXPECT_EQ(Row(id).Stdout, texts[0] + texts[1] + texts[2] + texts[3]);
}

// Also with a leftover process (outside the script's group) that keeps the output open.
TEST_F(ToolRuns, TheShutdownStopsARunAndRecordsItsOutputSoFar) {
  // setsid moves the first sleep into a session of its own, so a signal to the script's group
  // misses it. It still holds the output open, and the stop must not wait for that output to end.
  Script("echo before; setsid sleep 30 & sleep 30; echo never");
  auto id = tools_.ToolsRestart(caller_, "1.0.2");
  ASSERT_TRUE(id) << id.error().message;
  // Waits up to 30 s for "before" to arrive, as a stop before that would leave no output to
  // record.
  for (int i = 0; i < 3000 && Texts().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(1100ms);  // a latency of at least one whole second

  auto start = std::chrono::steady_clock::now();
  auto stopped = tools_.StopForShutdown(5s);
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[1], "before\n");
  EXPECT_EQ(texts[2], kStoppedByShutdown);
  EXPECT_EQ(texts[3], "cmd.Wait() err:signal: killed\r\n");
  auto row = Row(*id);
  EXPECT_EQ(row.Stdout, texts[0] + texts[1] + texts[2] + texts[3]);
  EXPECT_GE(row.Latency, 1);

  // The shutdown is final: later requests are refused even though no run is active any more.
  auto refused = tools_.ToolsRestart(caller_, "1.0.3");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kShuttingDown);
  EXPECT_TRUE(tools_.StopForShutdown(5s)) << "nothing left to stop";
}

TEST_F(ToolRuns, ListAndView) {
  auto h = config::DB();
  for (int i = 0; i < 25; ++i)
    ASSERT_TRUE(orm::DB(h).Exec("INSERT INTO tools_restart_log (version, admin_id, username, ip, user_agent, command, "
                                "stdout, latency, created_at, updated_at) VALUES ('v', 1, 'u', '::1', 'ua', 'c', "
                                "'out', 3, NOW(), NOW())"));
  // Page 0 and size 0 fall back to the first page of ten rows; the total still counts all 25.
  auto page = tools_.ToolsRestartLogList(0, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 25);
  ASSERT_EQ(page->rows.size(), 10u);
  EXPECT_EQ(page->rows[0].ID, 25);
  // The list leaves the output out, although the column holds "out"; only the view of one record
  // returns it.
  EXPECT_EQ(page->rows[0].Stdout, "");
  EXPECT_EQ(page->rows[0].Latency, 3);
  // Rows 21 to 25 in list order, so the last page is half full.
  page = tools_.ToolsRestartLogList(3, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->rows.size(), 5u);

  EXPECT_EQ(Row(7).Stdout, "out");
  // Zero and negative ids are refused as missing, while 99, beyond the 25 rows, is looked up and
  // not found.
  for (auto [id, text] : {std::pair<std::int64_t, const char*>{0, "ID不能为空"}, {-1, "ID不能为空"}, {99, "record not found"}}) {
    auto r = tools_.ToolsRestartView(id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, text);
  }
}

}  // namespace
}  // namespace plindor::gm
