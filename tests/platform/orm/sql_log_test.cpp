/*
 * Checks the SQL log from the text of one entry up to what reaches standard output.
 * FormatSqlEntry, RenderForLog and SqlEntryLevel are tested as plain functions, without a
 * database. The SqlLog tests open a temporary database with log_sql on, run statements and compare
 * the captured output. Entries are written in the background, so those tests flush once before the
 * capture starts and again before it is read.
 */
#include "plindor/platform/orm/sql_log.hpp"

#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "tests/platform/orm/records.hpp"
#include "tests/support/services.hpp"
#include "tests/support/zone.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace plindor::orm {
namespace {

TEST(FormatSqlEntry, DateCallerNoteTimingRowsAndStatement) {
  // The instant below is 02:00:03 UTC, which is 10:00:03 in Shanghai. The zone is pinned so that
  // the machine's own zone cannot change the expected date.
  testsupport::ScopedZone zone("Asia/Shanghai");
  auto at = std::chrono::sys_days(std::chrono::year(2025) / 1 / 15) + std::chrono::hours(2) + std::chrono::seconds(3);
  struct Case {
    std::string note;
    double ms;
    std::int64_t rows;
    std::string want;
  };
  // An empty note leaves no space before the line break, and the time is rounded to three
  // decimals: 1234.5678 becomes 1234.568.
  for (const auto& k : std::vector<Case>{
           {"", 0.5, 1, "\r\n2025/01/15 10:00:03 plindor/service/core/user.cpp:42\n[0.500ms] [rows:1] SELECT 1\n"},
           {"SLOW SQL >= 1s", 1234.5678, 0,
            "\r\n2025/01/15 10:00:03 plindor/service/core/user.cpp:42 SLOW SQL >= 1s\n[1234.568ms] [rows:0] SELECT 1\n"},
           {"Table 'x.y' doesn't exist", 2, 0,
            "\r\n2025/01/15 10:00:03 plindor/service/core/user.cpp:42 Table 'x.y' doesn't exist\n[2.000ms] [rows:0] SELECT 1\n"},
       })
    EXPECT_EQ(FormatSqlEntry(at, "plindor/service/core/user.cpp:42", k.note, k.ms, k.rows, "SELECT 1"), k.want);
}

// The statements of a handle that logs them land on standard output only, each with the line of
// the code that ran it, never in the main log.
TEST(SqlLog, EveryStatementGoesToStandardOutputWithItsCaller) {
  testsupport::TempDatabase db;
  auto h = Open(db.dsn(), {.log_sql = true});
  ASSERT_TRUE(h) << h.error().message;
  // The table has to exist before the capture. Its CREATE TABLE is logged too, and would make a
  // sixth entry if it were still waiting when the capture begins.
  ASSERT_TRUE(DB(*h).Exec(CreateTableSql(testing::Item::Meta())));
  TypedQuery<testing::Item> items{DB(*h)};
  testing::Item item;
  item.Name = "n";
  item.Password = "hunter2";

  log::Flush();  // the entries are written by a background writer
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Names the line of the Create call below. The checks add 1, 2 and 3 to it for the calls that
  // follow, so these must stay one to a line, in this order, with nothing put between them.
  const int create_line = __LINE__ + 1;
  ASSERT_TRUE(items.Create(item));
  auto none = items.Where(items.ID.Eq(999)).First();
  auto bad = DB(*h).Exec("SELECT * FROM no_such_table");
  for (int i = 0; i < 2; ++i) (void)items.Where(items.ID.Eq(998)).First();  // the second finds its caller known
  log::Flush();
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(none);
  EXPECT_FALSE(bad);

  // Relative to the repository, whatever paths the build gave the compiler.
  const std::string here = " tests/platform/orm/sql_log_test.cpp:";
  EXPECT_NE(out.find(here + std::to_string(create_line) + "\n["), std::string::npos) << out;
  EXPECT_NE(out.find(here + std::to_string(create_line + 1) + "\n["), std::string::npos) << out;
  // 1146 is MySQL's error for a table that does not exist; here it takes the place of the note
  // after the caller.
  EXPECT_NE(out.find(here + std::to_string(create_line + 2) + " Error 1146 "), std::string::npos) << out;
  const std::string repeated = here + std::to_string(create_line + 3) + "\n[";
  // Both turns of the loop come from the same source line, so the same text must occur twice; the
  // second search starts one character after the first hit.
  std::size_t first = out.find(repeated);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find(repeated, first + 1), std::string::npos) << out;
  EXPECT_NE(out.find("] [rows:0] SELECT"), std::string::npos) << "a read without rows is no error: " << out;
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  EXPECT_NE(out.find("'****'"), std::string::npos) << out;
  // Each entry opens with a carriage return and a line feed, so counting these pairs counts
  // entries: one Create, one First, one failed Exec and two more First calls make five.
  std::size_t entries = 0;
  for (std::size_t at = 0; (at = out.find("\r\n", at)) != std::string::npos; ++at) ++entries;
  EXPECT_EQ(entries, 5u) << out;
  EXPECT_EQ(err.find("[rows:"), std::string::npos) << err;
}

TEST(RenderForLog, WritesValuesAndMasksSecrets) {
  struct Case {
    std::string sql;
    std::vector<Value> args;
    std::string want;
  };
  const Case cases[] = {
      {"SELECT * FROM `t` WHERE `t`.`id` = ? AND `t`.`name` = ?", {7, "o'k\\"},
       "SELECT * FROM `t` WHERE `t`.`id` = 7 AND `t`.`name` = 'o\\'k\\\\'"},
      {"UPDATE `admin_users` SET `password_digest`=?,`updated_at`=? WHERE `id` = ?",
       {"$2a$10$hash", Time::FromWall(2025, 1, 15, 10, 0, 0), 3},
       "UPDATE `admin_users` SET `password_digest`='****',`updated_at`='2025-01-15 10:00:00' WHERE `id` = 3"},
      {"SELECT 1 FROM u WHERE sessionkey IN (?,?) OR password LIKE ?", {"a", "b", "c"},
       "SELECT 1 FROM u WHERE sessionkey IN ('****','****') OR password LIKE '****'"},
      // The layer marks values of INSERT column lists; the mark alone is enough.
      {"INSERT INTO `u` (`name`,`password`) VALUES (?,?)", {"n", Secret("pw")},
       "INSERT INTO `u` (`name`,`password`) VALUES ('n','****')"},
      // Placeholders inside literals, identifiers and comments are text.
      {"SELECT '?', `a?b`, \"?\" /* ? */ FROM t WHERE x = ? -- ?\n", {nullptr},
       "SELECT '?', `a?b`, \"?\" /* ? */ FROM t WHERE x = NULL -- ?\n"},
      {"SELECT `a``?`, `?```, 'it''s ?' FROM t WHERE x = ?", {1}, "SELECT `a``?`, `?```, 'it''s ?' FROM t WHERE x = 1"},
      {"SELECT ?, ?", {true, 1.5}, "SELECT true, 1.5"},
      // A list compares the column before it, whatever comes after.
      {"SELECT 1 FROM u WHERE id IN (?, ?) AND password IN ( ?,? ) AND name = ?", {1, 2, "a", "b", "n"},
       "SELECT 1 FROM u WHERE id IN (1, 2) AND password IN ( '****','****' ) AND name = 'n'"},
      {"INSERT INTO u (a, b) VALUES (?,?),(?,?)", {1, 2, 3, 4}, "INSERT INTO u (a, b) VALUES (1,2),(3,4)"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderForLog(c.sql, c.args), c.want) << c.sql;
}

// A list longer than a statement may hold renders whole, every value masked or written.
TEST(RenderForLog, ListsOfAnyLength) {
  constexpr std::size_t n = 70'000;
  for (std::string_view column : {"`t`.`password`", "`t`.`id`"}) {
    SCOPED_TRACE(column);
    std::string sql = "SELECT 1 FROM `t` WHERE " + std::string(column) + " IN (";
    std::string want = sql;
    std::vector<Value> args;
    // The same list runs once with masking and once without, so both ways of rendering are held to
    // the full length.
    const bool secret = column.find("password") != std::string_view::npos;
    for (std::size_t i = 0; i < n; ++i) {
      sql += i ? ",?" : "?";
      want += i ? "," : "";
      want += secret ? "'****'" : std::to_string(i);
      args.emplace_back(static_cast<std::int64_t>(i));
    }
    sql += ") AND `t`.`name` = ?";
    want += ") AND `t`.`name` = 'x'";
    // One more value after the list shows that pairing has not slipped after 70,000 placeholders
    // and that the masking ended with the list.
    args.emplace_back("x");
    EXPECT_EQ(RenderForLog(sql, args), want);
  }
}

TEST(SqlEntryLevel, FailedIsAnErrorSlowAWarningTheRestInfo) {
  using std::chrono::milliseconds;
  // Failure outranks duration: a failed statement is an error after 1 ms as well as after 1500 ms.
  // For the others the slow limit is inclusive, so 1000 ms warns and 999 ms does not.
  EXPECT_EQ(SqlEntryLevel(true, milliseconds(1)), log::Level::Error);
  EXPECT_EQ(SqlEntryLevel(true, milliseconds(1500)), log::Level::Error);
  EXPECT_EQ(SqlEntryLevel(false, milliseconds(1000)), log::Level::Warn);
  EXPECT_EQ(SqlEntryLevel(false, milliseconds(999)), log::Level::Info);
}

// Standard output keeps to the main log's level and, within a request, to the rate of each
// place's lines: an entry the level drops is not written (nor rendered).
TEST(SqlLog, EntriesKeepToTheLevelAndARequestsRate) {
  auto dir = std::filesystem::temp_directory_path() / testsupport::UniqueName("sqllevel");
  std::filesystem::create_directories(dir);
  // At Warn a quick success, which is Info, is dropped, while failed and slow statements still
  // pass.
  log::SetupMain(log::Level::Warn, log::SinkOptions{log::RotateOptions{.path = dir / "main.log"}, -1});
  testsupport::TempDatabase db;
  auto h = Open(db.dsn(), {.log_sql = true});
  ASSERT_TRUE(h) << h.error().message;
  log::Flush();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(DB(*h).Exec("SELECT 'quiet'"));
  ASSERT_FALSE(DB(*h).Exec("SELECT 'loud' FROM no_such_table"));
  // Two seconds are reported instead of waited for. The note is passed empty, so the SLOW SQL text
  // found below is added by LogStatement itself.
  LogStatement("here.cpp:1", "SELECT 'slow'", {}, Time::kChinaOffset, std::chrono::seconds(2), "", false, 0);
  log::Flush();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("quiet"), std::string::npos) << out;
  EXPECT_NE(out.find("Error 1146"), std::string::npos) << out;
  EXPECT_NE(out.find("here.cpp:1 SLOW SQL >= 1s"), std::string::npos) << out;

  // Back to Info, so that the level lets the 1 ms entries through and only the rate can hold them
  // back. The counts are reset so that lines logged earlier do not use up the allowance.
  log::SetupMain(log::Level::Info, log::SinkOptions{log::RotateOptions{.path = dir / "main.log"}, -1});
  log::ResetCountsForTest();
  ::testing::internal::CaptureStdout();
  {
    log::RequestScope request;
    // All turns name the same place, here.cpp:2, and so share one allowance. The upper bound below
    // proves a limit only while 30 is more than twice kFormLinesPerSecond.
    for (int i = 0; i < 30; ++i)
      LogStatement("here.cpp:2", "SELECT 'in a request'", {}, Time::kChinaOffset, std::chrono::milliseconds(1), "",
                   false, 1);
  }
  log::Flush();
  out = ::testing::internal::GetCapturedStdout();
  std::size_t entries = 0;
  for (std::size_t at = 0; (at = out.find("in a request", at)) != std::string::npos; ++at) ++entries;
  // A loop that straddles a second gets the next second's lines too.
  EXPECT_GE(entries, log::kFormLinesPerSecond);
  EXPECT_LE(entries, 2 * log::kFormLinesPerSecond);
  std::filesystem::remove_all(dir);
}

TEST(RenderForLog, LeavesMissingValuesAsPlaceholders) {
  std::vector<Value> one{1};
  // The second placeholder has no value and stays a question mark; rendering for the log does not
  // fail on a statement that does not pair.
  EXPECT_EQ(RenderForLog("SELECT ?, ?", one), "SELECT 1, ?");
}

}  // namespace
}  // namespace plindor::orm
