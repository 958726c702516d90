// The login funnel, the chapter reports, the death report and the condition users on a real
// database, with the design chapters filled in-process.
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/dash/dash.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/zone.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace plindor::service {
namespace {

using std::to_string;

// 2024-03-05 00:00:00 and 2024-03-06 00:00:00 in +08:00.
constexpr std::int64_t kMar5 = 1709568000;
// Equals 1709654400, so the last second of 5 March is kMar6 - 1.
constexpr std::int64_t kMar6 = kMar5 + 86400;

// The first second of a day in +08:00.
constexpr std::int64_t DayStart(std::chrono::year_month_day day) {
  // sys_days counts from midnight UTC, and midnight in +08:00 comes eight hours earlier. For
  // 2024-03-05 that is 1709596800 - 28800 = 1709568000, the value of kMar5.
  return std::chrono::sys_seconds(std::chrono::sys_days(day)).time_since_epoch().count() - 8 * 3600;
}

// Gives each test a fresh schema with the guide chapter's log table, chapter_logs_0. Tests that
// read another chapter create its table themselves, so a chapter without a table is also a case
// they can set up. The design chapters are process-wide, so the fixture saves them before a test
// may replace them and puts them back afterwards.
class ChapterReports : public testsupport::GameDatabases {
 protected:
  // The base comes first, then the schema, then chapter_logs_0, which the schema loop is followed
  // by rather than relied on to make. The chapters are saved last, still before the test body can
  // assign its own.
  void SetUp() override {
    GameDatabases::SetUp();
    for (const std::string& ddl : schema::SchemaFor(query::kBackend)) Sql(1, ddl);
    Sql(1, model::ChapterLogTableSql("chapter_logs_0"));
    saved_ = gmdata::Chapters.Get();
  }
  // The chapters go back before the base tears down, so a list of made-up chapters doesn't reach
  // the next test in the same process.
  void TearDown() override {
    gmdata::Chapters.Set(saved_);
    GameDatabases::TearDown();
  }
  // chapter_logs_<chapter>: user, event, difficulty, room, created, at, server, channel, flag
  void Log(int chapter, std::int64_t user, int event, int diff, int room, std::int64_t created, std::int64_t at,
           int server = 1, const std::string& channel = "0", int flag = 0) {
    // The chapter goes into both the table name and chapter_id, so rows written here agree with
    // their table. Raising ns_ before use gives each row its own event_at_ns, which lets a test
    // log the same user twice in the same second.
    Sql(1, fmt::format("INSERT INTO chapter_logs_{} (user_id, event_id, chapter_id, difficulty, room_id, "
                       "user_created_at, event_at, server_id, channel_id, flag, event_at_ns) VALUES "
                       "({}, {}, {}, {}, {}, {}, {}, {}, '{}', {}, {})",
                       chapter, user, event, chapter, diff, room, created, at, server, channel, flag, ++ns_));
  }
  // Comparing serialized text checks field names, field order and values in one go, so renaming a
  // field of an answer shows up as a failed test.
  static std::string Json(const auto& v) { return boost::json::serialize(boost::json::value_from(v)); }
  // A line of report_day_event_basic: players who met `condition` on `date`.
  void Met(const std::string& date, const std::string& channel, int server, int condition, int count) {
    // Only the count varies. The name is empty and the retention columns are 0, because the tests
    // that use these rows look at the count or just need the day to exist.
    Sql(1, fmt::format("INSERT INTO report_day_event_basic (date, channel_id, server_id, condition_id, name, count, "
                       "active_1_day, active_2_day, active_3_day, active_4_day, active_5_day, active_6_day, "
                       "active_7_day, active_14_day, active_30_day, created_at, updated_at) VALUES "
                       "('{}', '{}', {}, {}, '', {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
                       date, channel, server, condition, count));
  }
  // The first value of the first row `sql` reads.
  static std::int64_t Figure(const std::string& sql) {
    // Starts at -1, which no COUNT can return, so a figure that was not read is not mistaken for a
    // count of zero.
    std::int64_t n = -1;
    auto r = orm::DB(config::DB()).Raw(sql).Scan(n);
    EXPECT_TRUE(r) << r.error().message << "\n" << sql;
    return n;
  }

  // The requests name days as text while the seeded rows hold seconds, so both must mean +08:00.
  // As a member it takes effect before SetUp runs and lasts until the fixture is destroyed.
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
  // Sharing ownership keeps the earlier list alive while a test has another one in place.
  std::shared_ptr<const std::vector<gmdata::Chapter>> saved_;
  std::int64_t ns_ = 0;  // (user, event_at_ns) is unique
};

// The funnel joins three sources: the login table of the month, the guide chapter's log, and the
// two daily novice tables. The test seeds each of them, then filters, breaks and removes them one
// at a time to see which lines change.
TEST_F(ChapterReports, LoginFunnelReadsTheMonthOfTheRequestedDayAndAddsTheNoviceSteps) {
  // The suffix is the year and month of the requested day. LIKE copies the columns and indexes of
  // the base table, but not its rows.
  Sql(1, "CREATE TABLE login_logs_202403 LIKE login_logs");
  // The event time is fixed inside 5 March, so what decides whether a row counts as a new player's
  // is the creation time alone.
  auto login = [&](const std::string& table, int user, int event, std::int64_t created, int cost, int server = 1) {
    Sql(1, fmt::format("INSERT INTO {} (user_id, server_id, event_id, user_created_at, event_at, cost_time, "
                       "channel_id) VALUES ({}, {}, {}, {}, {}, {}, '0')",
                       table, user, server, event, created, kMar5 + 100, cost));
  };
  login("login_logs_202403", 1, 1, kMar5, 3);  // created at the first second of the day
  login("login_logs_202403", 1, 1, kMar5, 4);
  login("login_logs_202403", 2, 1, kMar5 - 10, 4);
  // An event without a step still gets a line in the report, with an empty name.
  login("login_logs_202403", 2, 77, kMar5 - 10, 0);  // no such step
  login("login_logs_202403", 3, 2, kMar5, 9, 2);
  login("login_logs", 9, 5, kMar5, 0);  // the base table is not read while the month has one
  // Summed over both channels, wear1 has 2 + 1 = 3 users and 3 + 1 = 4 counts. The first row also
  // has 5 wear2 users with a count of 0, which must not produce a line.
  Sql(1, "INSERT INTO report_day_new_conv (date, channel_id, server_id, wear1_users, wear1_count, wear2_users, "
         "wear2_count, wear3_users, wear3_count, first_chapter_users, first_chapter_count, intensify1_users, "
         "intensify1_count, intensify2_users, intensify2_count, intensify3_users, intensify3_count, "
         "intensify4_users, intensify4_count) VALUES ('2024-03-05', '0', 1, 2, 3, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
         "0, 0, 0, 0), ('2024-03-05', '8', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
  Sql(1, "INSERT INTO report_day_first_adv (date, channel_id, server_id, goto, a, b, c, waive, equip_now) VALUES "
         "('2024-03-05', '0', 1, 6, 0, 0, 0, 0, 0)");
  Log(0, 1, 11, 0, 0, kMar5 + 5, kMar5 + 50);

  // Reduces each line to name:users/count/cost by event id. The map sorts by id, so these
  // comparisons don't check the order of the report. After a failed report it yields an empty map,
  // so the test goes on and reports the error text.
  auto funnel = [&](forms::LoginlogReq req) {
    auto rows = Dash.QueryLoginLog(req);
    EXPECT_TRUE(rows) << rows.error().message;
    std::map<std::int64_t, std::string> by_id;
    for (const auto& r : rows.value_or(std::vector<forms::LoginEventData>{}))
      by_id[r.EventId] = fmt::format("{}:{}/{}/{}", r.EventName, r.UserCount, r.Count, r.Cost);
    return by_id;
  };
  forms::LoginlogReq req;
  req.Day = "2024-03-05";
  using Rows = std::map<std::int64_t, std::string>;
  // Event 1 has three rows from users 1 and 2 costing 3, 4 and 4. The average 11 / 3 is cut to 3,
  // hence 2/3/3.
  EXPECT_EQ(funnel(req), (Rows{{1, "游戏引擎启动:2/3/3"},
                               {2, "启动到加载分包完成:1/1/9"},
                               {77, ":1/1/0"},
                               {100, "引导关卡完成(新手):1/1/0"},
                               {101, "到达新手武器界面:6/6/0"},
                               {102, "引导装备佩戴(1):3/4/0"}}));  // row 103 has players but no count
  // Type 1 keeps players created on the day. That leaves user 1 with two rows, and (3 + 4) / 2 is
  // cut to 3. User 2 was created ten seconds before midnight and drops out.
  req.UserType = 1;
  req.EventId = 1;
  EXPECT_EQ(funnel(req).at(1), "游戏引擎启动:1/2/3");
  // Type 2 takes the older players and includes the day's first second. User 1, created exactly at
  // kMar5, is therefore counted here as well as under type 1.
  req.UserType = 2;
  EXPECT_EQ(funnel(req).at(1), "游戏引擎启动:2/3/3");  // both count the first second
  // Only user 3 logged in on server 2, and the novice and guide rows all belong to server 1, so a
  // single line is left.
  req.ServerId = 2;  // every part of the report, the novice rows included
  req.EventId = 0;
  EXPECT_EQ(funnel(req), (Rows{{2, "启动到加载分包完成:1/1/9"}}));

  // The novice sums read "1" as every advertised channel, other keys as one channel id.
  EXPECT_EQ(Dash.getNewConvCount(0, "2024-03-05", "1")->conv.Wear1Count, 1);
  // The row of channel 8 holds 1 and the row of channel 0 holds 3. Key "1" above leaves channel 0
  // out, key "8" picks its own row, and the empty key below adds both to 4.
  EXPECT_EQ(Dash.getNewConvCount(0, "2024-03-05", "8")->conv.Wear1Count, 1);
  EXPECT_EQ(Dash.getNewConvCount(0, "2024-03-05", "")->conv.Wear1Count, 4);
  // Novice sums that can't be read fail the funnel instead of leaving their lines out.
  for (const char* table : {"report_day_new_conv", "report_day_first_adv"}) {
    // Renaming the column makes reads of this table fail while its rows stay in place, so it can
    // be undone for the next round of the loop.
    Sql(1, std::string("ALTER TABLE ") + table + " RENAME COLUMN date TO date_away");
    auto sums = Dash.getNewConvCount(0, "2024-03-05", "");
    auto funnel_failed = Dash.QueryLoginLog(req);
    // The name goes back before the assertions. An ASSERT leaves the test at once, and the second
    // round needs the first table readable to show that the other one causes the error.
    Sql(1, std::string("ALTER TABLE ") + table + " RENAME COLUMN date_away TO date");
    ASSERT_FALSE(sums) << table;
    // 1054 is MySQL's code for an unknown column. Checking it shows that the failure is the
    // renamed column's and that the database's error reaches the caller unchanged.
    EXPECT_EQ(sums.error().code, 1054) << sums.error().message;
    ASSERT_FALSE(funnel_failed) << table;
    EXPECT_EQ(funnel_failed.error().code, 1054) << funnel_failed.error().message;
  }

  // Without a day there is no month to choose a table by, so the answer is an error and not an
  // empty list.
  req.Day = "";
  EXPECT_FALSE(Dash.QueryLoginLog(req));
  // Before the game made the guide chapter's table the funnel answers every other row.
  req = {};
  req.Day = "2024-03-05";
  Sql(1, "RENAME TABLE chapter_logs_0 TO chapter_logs_0_away");
  Rows fresh = funnel(req);
  // The table must be back before the next step, which drops a column from it. A missing table is
  // tolerated, while a table that can't be read is not.
  Sql(1, "RENAME TABLE chapter_logs_0_away TO chapter_logs_0");
  EXPECT_EQ(fresh, (Rows{{1, "游戏引擎启动:2/3/3"},
                         {2, "启动到加载分包完成:1/1/9"},
                         {77, ":1/1/0"},
                         {101, "到达新手武器界面:6/6/0"},
                         {102, "引导装备佩戴(1):3/4/0"}}));
  // A guide count that can't be read fails the funnel instead of dropping its line.
  Sql(1, "ALTER TABLE chapter_logs_0 DROP COLUMN user_created_at");
  EXPECT_FALSE(Dash.QueryLoginLog(req));
}

// Covers the edges of the death report: which seconds belong to the range, when a death counts as
// a new player's, how lines are numbered and paged, and which failures give an error rather than
// an empty list.
TEST_F(ChapterReports, DeathsCountTheBoundarySecondOnceAndAFailedReadIsTheAnswer) {
  Sql(1, model::ChapterLogTableSql("chapter_logs_5"));
  Sql(1, model::ChapterLogTableSql("chapter_logs_120"));
  // The list is out of order on purpose, since the report must sort its lines by index, which is
  // chapter * 1000 + difficulty: 5000, 5001, 7000, 120002. Chapter 7 has no log table, and the
  // name given to 120 is replaced by a built label.
  gmdata::Chapters = std::vector<gmdata::Chapter>{
      {.ID = 5, .Difficulty = 1, .Name = "山谷"}, {.ID = 5, .Difficulty = 0, .Name = "山谷"},
      {.ID = 120, .Difficulty = 2, .Name = "未知"}, {.ID = 7, .Difficulty = 0, .Name = "无表"}};
  Log(5, 1, 6, 0, 1, kMar5, kMar6);            // created on day 1, died at day 2's first second: not new
  Log(5, 1, 6, 0, 1, kMar5, kMar5 + 60);       // new
  Log(5, 2, 6, 0, 1, kMar6, kMar6 + 86399);    // new on day 2, its last second
  Log(5, 3, 6, 0, 1, kMar6, kMar6 + 86400);    // after the range
  Log(5, 4, 11, 0, 1, kMar5, kMar5 + 60);      // not a death
  // Flag 1 keeps this death out while the request's flag is 0. It comes in once the flag filter is
  // lifted.
  Log(5, 5, 6, 0, 1, kMar5, kMar5 + 70, 1, "0", 1);

  forms::DieDataReq req;
  req.Page = 1;
  req.PerPage = 10;
  req.Day = "2024-03-05";
  req.EndDay = "2024-03-06";
  auto page = Dash.QueryUserDieLog(req);
  ASSERT_TRUE(page) << page.error().message;
  // Four lines at ten per page make one page.
  EXPECT_EQ(page->PageCount, 1);
  const auto& list = page->List.as_array();
  // Chapter 7's table is not made yet: it reads as no rows, and the read makes none. Keys follow
  // the visit, 120 first.
  ASSERT_EQ(list.size(), 4u);
  // Flag 0 leaves three deaths in range: two of user 1 and one of user 2, so 3 deaths and 2
  // players. The death at kMar6 is not new, because user 1 was created a day earlier, which leaves
  // 2 new deaths by 2 players. The key is 1 because chapter 120 was visited first and took 0.
  EXPECT_EQ(boost::json::serialize(list.at(0)),
            R"({"key":1,"index":5000,"chapter_id":5,"chapter":"山谷 普通","difficulty_index":0,"difficulty":"普通",)"
            R"("die_count":3,"die_user_count":2,"new_die_count":2,"new_die_user_count":2})");
  EXPECT_EQ(list.at(1).at("index").as_int64(), 5001);
  EXPECT_EQ(list.at(1).at("die_count").as_int64(), 0);
  EXPECT_EQ(list.at(2).at("index").as_int64(), 7000);
  EXPECT_EQ(list.at(2).at("die_count").as_int64(), 0);
  EXPECT_EQ(list.at(2).at("new_die_count").as_int64(), 0);
  EXPECT_EQ(list.at(3).at("chapter").as_string(), "活动章节120 噩梦");
  // A failed check reads as true here, so it fails the test instead of passing for a missing
  // table.
  EXPECT_FALSE(orm::DB(config::DB()).HasTable("chapter_logs_7").value_or(true));

  req.Flag = -1;
  // Flag -1 means no flag filter, so user 5 joins users 1 and 2.
  EXPECT_EQ(Dash.QueryUserDieLog(req)->List.at(0).at("die_user_count").as_int64(), 3);
  req.Flag = 0;
  // With the range ending on 5 March, the death at kMar5 + 60 is the only new one left at flag 0.
  req.EndDay = "2024-03-05";  // one day
  EXPECT_EQ(Dash.QueryUserDieLog(req)->List.at(0).at("new_die_count").as_int64(), 1);

  // Paging: beyond the last page and a page size of 0 give no rows.
  req.Page = 3;
  req.PerPage = 2;
  page = Dash.QueryUserDieLog(req);
  // Four lines at two per page make two pages, so page 3 lies past the end. The page count is
  // still given there.
  EXPECT_EQ(page->PageCount, 2);
  EXPECT_TRUE(page->List.as_array().empty());
  req.Page = 1;
  req.PerPage = 0;
  page = Dash.QueryUserDieLog(req);
  // A page size of 0 gives a page count of 0, where a plain division would have no result.
  EXPECT_EQ(page->PageCount, 0);
  EXPECT_TRUE(page->List.as_array().empty());

  req.Day = "bad";
  // The page size is restored so that the empty list below comes from the unreadable day and not
  // from a page size of 0. An unreadable day gives an empty report, unlike a range that is too
  // long.
  req.PerPage = 10;
  page = Dash.QueryUserDieLog(req);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->List.as_array().empty());
  req.Day = "2023-01-01";
  EXPECT_FALSE(Dash.QueryUserDieLog(req));  // more than a year of reads

  req.Day = "2024-03-05";
  // The new deaths of one channel read player_channel: without it the report fails, it does not
  // leave the chapter out as one without a log table.
  req.ChannelId = "0";
  Sql(1, "RENAME TABLE player_channel TO player_channel_away");
  auto unread = Dash.QueryUserDieLog(req);
  // Renamed back before the ASSERT, which would otherwise end the test with the table still away.
  Sql(1, "RENAME TABLE player_channel_away TO player_channel");
  // The streamed text is evaluated only when the assertion fails, which is just when unread holds
  // a list to print.
  ASSERT_FALSE(unread) << Json(unread->List);
  EXPECT_NE(unread.error().message.find("player_channel"), std::string::npos) << unread.error().message;
  req.ChannelId = "";

  // The request still filters by flag 0, so the read of chapter 120 fails. Chapter 5 could still
  // be read, but one failed chapter fails the whole report.
  Sql(1, "ALTER TABLE chapter_logs_120 DROP COLUMN flag");
  auto failed = Dash.QueryUserDieLog(req);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("flag"), std::string::npos) << failed.error().message;
}

// Chapters 5 and 120 share difficulty 1 and their deaths lie in separate tables. A mix-up between
// chapters or difficulties would move counts to another line.
TEST_F(ChapterReports, DeathsOfSeveralChaptersStayWithTheirOwnChapterAndDifficulty) {
  Sql(1, model::ChapterLogTableSql("chapter_logs_5"));
  Sql(1, model::ChapterLogTableSql("chapter_logs_120"));
  gmdata::Chapters = std::vector<gmdata::Chapter>{
      {.ID = 0, .Difficulty = 0}, {.ID = 5, .Difficulty = 0}, {.ID = 5, .Difficulty = 1},
      {.ID = 120, .Difficulty = 1}, {.ID = 120, .Difficulty = 2}};
  Log(5, 1, 6, 1, 1, kMar5, kMar5 + 60);           // new
  Log(5, 2, 6, 1, 1, kMar5 - 86400, kMar5 + 70);   // created the day before
  Log(120, 3, 6, 2, 1, kMar6, kMar6 + 80);         // new on day 2
  Log(120, 3, 6, 2, 1, kMar6, kMar6 + 90);
  Log(120, 4, 6, 0, 1, kMar5, kMar5 + 90);         // a difficulty the design does not list for 120
  Log(0, 5, 6, 0, 1, kMar5, kMar6 + 5);            // created on day 1, died on day 2: not new

  forms::DieDataReq req;
  req.Page = 1;
  req.PerPage = 10;
  req.Day = "2024-03-05";
  req.EndDay = "2024-03-06";
  auto page = Dash.QueryUserDieLog(req);
  ASSERT_TRUE(page) << page.error().message;
  std::vector<std::string> rows;
  // A vector keeps the order of the report, so the comparison also checks that lines come sorted
  // by index.
  for (const auto& row : page->List.as_array())
    rows.push_back(fmt::format("{} {} {} {} {}", row.at("index").as_int64(), row.at("die_count").as_int64(),
                               row.at("die_user_count").as_int64(), row.at("new_die_count").as_int64(),
                               row.at("new_die_user_count").as_int64()));
  EXPECT_EQ(rows, (std::vector<std::string>{"0 1 1 0 0", "5000 0 0 0 0", "5001 2 2 1 1", "120001 0 0 0 0",
                                            "120002 2 1 2 1"}));
}

// The members carry the column aliases of the two statements in the next test, so one row type
// serves both. The second statement selects 0 as chapter_id to fill the same shape.
struct OldDeathRow {
  std::int64_t chapter_id = 0;
  std::int64_t difficulty = 0;
  std::int64_t events = 0;
  std::int64_t players = 0;
};
BOOST_DESCRIBE_STRUCT(OldDeathRow, (), (chapter_id, difficulty, events, players))

// Both forms match each form's statement per table written out: every death by the table's
// lowest chapter id of the difficulty, the new players' deaths over all of its chapter ids,
// summed day by day, for each server and flag filter.
TEST_F(ChapterReports, DeathsOfBothFormsMatchTheStatementOfEachForm) {
  Sql(1, model::ChapterLogTableSql("chapter_logs_5"));
  Sql(1, model::ChapterLogTableSql("chapter_logs_120"));
  gmdata::Chapters = std::vector<gmdata::Chapter>{{.ID = 5, .Difficulty = 0}, {.ID = 5, .Difficulty = 1},
                                                  {.ID = 120, .Difficulty = 1}, {.ID = 120, .Difficulty = 2}};
  // A fixed seed repeats the same sequence of draws in each run, so a mismatch can be reproduced.
  std::uint32_t seed = 11;
  // Unsigned arithmetic wraps, as this generator needs. It gives bits 16 to 30, values from 0 to
  // 32767, since the low bits of such a sequence repeat quickly.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  std::map<int, std::string> rows;  // by table
  for (int i = 0; i < 900; ++i) {
    const int table = next() % 3 ? 5 : 120;
    // Some rows of chapter_logs_5 name chapter 4 or 6: the table's lowest id is the chapter's.
    const int chapter = table == 5 && next() % 6 == 0 ? 4 + 2 * static_cast<int>(next() % 2) : table;
    // Creation days run from 4 to 7 March. The cast comes before the subtraction because 0 - 1 in
    // unsigned arithmetic would be a huge number instead of the day before.
    const std::int64_t created = kMar5 + (static_cast<std::int64_t>(next() % 4) - 1) * 86400 + next() % 86400;
    // Taking off 50 seconds pushes some events across midnight, a few of them before the range
    // starts, and the third day lies past its end. Both limits of the range therefore have rows
    // outside them.
    const std::int64_t at = kMar5 + static_cast<std::int64_t>(next() % 3) * 86400 + next() % 86400 - 50;
    std::string& to = rows[table];
    // About three rows in four are deaths, the rest event 11 that must not count. Users come from
    // only 40 ids, so players repeat and distinct counts differ from plain ones. The loop index
    // serves as the unique event_at_ns.
    to += fmt::format("{}({}, {}, {}, {}, 1, {}, {}, {}, '0', {}, {})", to.empty() ? "" : ",", 1 + next() % 40,
                      next() % 4 ? 6 : 11, chapter, next() % 3, created, at, 1 + next() % 2, next() % 2, i);
  }
  for (const auto& [table, values] : rows)
    Sql(1, fmt::format("INSERT INTO chapter_logs_{} (user_id, event_id, chapter_id, difficulty, room_id, "
                       "user_created_at, event_at, server_id, channel_id, flag, event_at_ns) VALUES {}",
                       table, values));
  const std::int64_t begin = kMar5, end = kMar6 + 86399;
  const std::string b = to_string(begin), e = to_string(end);
  // Server 0 and flag -1 stand for no filter, so the loop covers all four pairings of filtered and
  // unfiltered.
  for (int server : {0, 2})
    for (int flag : {-1, 1}) {
      forms::DieDataReq req;
      req.Page = 1;
      req.PerPage = 10;
      req.Day = "2024-03-05";
      req.EndDay = "2024-03-06";
      req.ServerId = server;
      req.Flag = flag;
      std::map<std::int64_t, std::string> want;  // by index
      // The difficulties are the ones listed for each chapter above. They are written as text
      // because they go straight into the IN list.
      for (auto [table, diffs] : {std::pair{5, "0, 1"}, std::pair{120, "1, 2"}}) {
        std::string where = "event_at BETWEEN " + b + " AND " + e + " AND event_id = 6 AND difficulty IN (" + diffs + ")";
        if (server > 0) where += " AND server_id = " + to_string(server);
        if (flag >= 0) where += " AND flag = " + to_string(flag);
        // Numbers the days from the start of the range: kMar6 + 5 gives 86405 / 86400, floored to
        // 1. The signed cast lets a second before the start give a negative number.
        const std::string day = "FLOOR((CAST(event_at AS SIGNED) - " + b + ") / 86400)";
        std::vector<OldDeathRow> every, fresh;
        // Ordering by difficulty and then chapter id puts the lowest chapter id first within each
        // difficulty, which the loop over these rows depends on.
        ASSERT_TRUE(orm::DB(config::DB())
                        .Raw(fmt::format("SELECT chapter_id, difficulty, COUNT(*) AS events, COUNT(DISTINCT user_id) "
                                         "AS players FROM chapter_logs_{} WHERE {} GROUP BY chapter_id, difficulty "
                                         "ORDER BY difficulty, chapter_id",
                                         table, where))
                        .Scan(every));
        // The inner query counts, per difficulty and day, deaths on the player's own creation day,
        // and the outer one adds the days. Seeded users have several creation times, so one user
        // can count on both days. A single distinct count over the range would give less.
        ASSERT_TRUE(orm::DB(config::DB())
                        .Raw(fmt::format("SELECT 0 AS chapter_id, difficulty, CAST(SUM(n) AS SIGNED) AS events, "
                                         "CAST(SUM(u) AS SIGNED) AS players FROM (SELECT difficulty, COUNT(*) AS n, "
                                         "COUNT(DISTINCT user_id) AS u FROM chapter_logs_{} WHERE {} AND "
                                         "user_created_at BETWEEN {} AND {} AND {} = FLOOR((CAST(user_created_at AS "
                                         "SIGNED) - {}) / 86400) GROUP BY difficulty, {}) d GROUP BY difficulty",
                                         table, where, b, e, day, b, day))
                        .Scan(fresh));
        // Every listed difficulty has a line even without deaths, so both start at zeros. In "1,
        // 2" the second digit sits at offset 3, which gives 120001 and 120002.
        for (const char* d : {diffs, diffs + 3}) want[table * 1000 + (d[0] - '0')] = "0 0 0 0";
        std::set<std::int64_t> seen;
        for (const OldDeathRow& r : every) {
          // insert reports false for a difficulty already met. If chapters 4, 5 and 6 all have
          // deaths at difficulty 0, only the row of chapter 4 sets the expected total.
          if (!seen.insert(r.difficulty).second) continue;
          // These stay 0 when no new player died at this difficulty, as the second statement then
          // returns no row for it.
          std::int64_t new_events = 0, new_players = 0;
          for (const OldDeathRow& f : fresh)
            if (f.difficulty == r.difficulty) new_events = f.events, new_players = f.players;
          want[table * 1000 + r.difficulty] = fmt::format("{} {} {} {}", r.events, r.players, new_events, new_players);
        }
      }
      auto page = Dash.QueryUserDieLog(req);
      ASSERT_TRUE(page) << page.error().message;
      std::map<std::int64_t, std::string> got;
      for (const auto& row : page->List.as_array())
        got[row.at("index").as_int64()] =
            fmt::format("{} {} {} {}", row.at("die_count").as_int64(), row.at("die_user_count").as_int64(),
                        row.at("new_die_count").as_int64(), row.at("new_die_user_count").as_int64());
      EXPECT_EQ(got, want) << "server " << server << " flag " << flag;
    }
}

// Difficulties 1 and 2 have their own words, and the unlisted 9 falls back to the word for 0.
// Without a usable design name the label is built from the id: 0 is the guide, 100 and above are
// events, and the rest, -2 included, are story chapters.
TEST_F(ChapterReports, ChapterLabels) {
  gmdata::Chapters = std::vector<gmdata::Chapter>{{.ID = 3, .Name = "森林"}, {.ID = 4, .Name = "未知地"}};
  const std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> cases{
      {3, 2, "森林 噩梦"},          {3, 9, "森林 普通"},     {4, 1, "剧情章节4 困难"},
      {0, 0, "新手引导章节0 普通"}, {-2, 0, "剧情章节-2 普通"}, {120, 2, "活动章节120 噩梦"},
      {99, 1, "剧情章节99 困难"},   {100, 0, "活动章节100 普通"}};
  for (const auto& [id, diff, want] : cases) EXPECT_EQ(Dash.GetChapterName(id, diff), want) << id << "/" << diff;
}

// Event 3 is an entry and event 11 a settlement. The two are read for one chapter and difficulty
// and merged by room, with players chosen by how many days before the requested day they were
// created.
TEST_F(ChapterReports, RoomFunnelMergesEntriesAndSettlementsOfOneChapter) {
  Sql(1, model::ChapterLogTableSql("chapter_logs_9"));
  Log(9, 1, 3, 1, 1, kMar5, kMar5 + 10);
  Log(9, 2, 3, 1, 1, kMar5, kMar5 + 10);
  Log(9, 1, 11, 1, 2, kMar5, kMar5 + 20);
  Log(9, 3, 11, 1, 4, kMar5, kMar5 + 20);
  Log(9, 1, 3, 1, 5, kMar5, kMar5 + 30);
  Log(9, 4, 3, 1, 3, kMar5 - 86400, kMar5 + 30);       // created the day before
  Log(9, 5, 3, 1, 6, kMar5 - 8 * 86400, kMar6 + 30);   // created eight days before, seen the next day
  Log(9, 6, 3, 0, 1, kMar5, kMar5 + 10);               // another difficulty
  Log(9, 7, 3, 1, 0, kMar5, kMar5 + 10);               // no room

  forms::UserChapterLogReq req;
  req.Day = "2024-03-05";
  req.ChapterId = 9;
  req.Difficulty = 1;
  auto rooms = Dash.QueryUserChapterLog(req);
  ASSERT_TRUE(rooms) << rooms.error().message;
  // Room 1 has two entries and no settlement. Rooms 2 and 4 have only a settlement, which still
  // shows as one player in count. Rooms 3 and 6 are missing because their players were created on
  // earlier days, and room 0 is never listed.
  EXPECT_EQ(Json(*rooms), R"([{"key":2,"room_id":1,"count":2,"settle_count":0},)"
                          R"({"key":3,"room_id":2,"count":1,"settle_count":1},)"
                          R"({"key":5,"room_id":4,"count":1,"settle_count":1},)"
                          R"({"key":7,"room_id":5,"count":1,"settle_count":0}])");
  // One day back means created on 4 March and seen on 5 March, which is user 4 in room 3.
  req.Days = 1;
  EXPECT_EQ(Json(*Dash.QueryUserChapterLog(req)), R"([{"key":0,"room_id":3,"count":1,"settle_count":0}])");
  // From 7 on the window is open: created at least that many days before, seen at any time from
  // the requested day on. User 5, created eight days before and seen on 6 March, fits. User 4 is
  // too recent.
  req.Days = 7;
  EXPECT_EQ(Json(*Dash.QueryUserChapterLog(req)), R"([{"key":0,"room_id":6,"count":1,"settle_count":0}])");
  // Below 7 the creation day must match exactly, and nobody was created on 3 March. That is an
  // empty answer, not an error.
  req.Days = 2;
  EXPECT_TRUE(Dash.QueryUserChapterLog(req)->empty());

  // A chapter the game has made no table for yet has no rooms.
  forms::UserChapterLogReq unmade = req;
  unmade.ChapterId = 8;
  auto none = Dash.QueryUserChapterLog(unmade);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());

  using Change = void (*)(forms::UserChapterLogReq&);
  // Each change makes the request invalid in one way. A chapter id of 2^40 is far beyond 32 bits,
  // and 2^50 days times 86400 seconds is about 9.7e19, more than a 64-bit integer holds.
  for (Change bad : std::initializer_list<Change>{[](forms::UserChapterLogReq& r) { r.ChapterId = std::int64_t{1} << 40; },
                   [](forms::UserChapterLogReq& r) { r.Days = std::int64_t{1} << 50; },
                   [](forms::UserChapterLogReq& r) { r.Day = ""; }}) {
    // A new copy for each round, so that one bad field is tested at a time.
    forms::UserChapterLogReq r = req;
    bad(r);
    EXPECT_FALSE(Dash.QueryUserChapterLog(r));
  }
}

// Each row of the table holds a JSON array of entries. The report adds up entries of the same
// chapter and difficulty across days, channels and servers.
TEST_F(ChapterReports, ChapterPassSumsEachChapterAndDifficulty) {
  auto pass = [&](const std::string& date, const std::string& channel, int server, int flag, const std::string& data) {
    Sql(1, "INSERT INTO report_day_chapter_pass (date, channel_id, server_id, flag, data) VALUES ('" + date + "', '" +
               channel + "', " + to_string(server) + ", " + to_string(flag) + ", '" + data + "')");
  };
  // The stored index 7 is not used: the report works it out as 3 * 1000 + 1 = 3001. Fields an
  // entry lacks count as 0, so passUsers comes from this row alone and settleUsersNew from the
  // next.
  pass("2024-03-05", "a", 1, 0, R"([{"id":3,"diff":1,"index":7,"nums":2,"passUsers":1},{"id":1,"diff":0,"nums":1}])");
  pass("2024-03-06", "b", 2, 0, R"([{"id":3,"diff":1,"nums":5,"settleUsersNew":4}])");
  pass("2024-03-06", "b", 2, 1, R"([{"id":3,"diff":1,"nums":100}])");
  forms::GoodsReportReq req;
  req.Day = "2024-03-05";
  req.EndDay = "2024-03-06";
  auto items = Dash.QueryChapterPassLog(req);
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ(items->at(0).Index, 1000);
  EXPECT_EQ(items->at(1).Index, 3001);
  // 2 + 5 from the two rows at flag 0. The row with 100 joins at flag -1 further down and makes it
  // 107.
  EXPECT_EQ(items->at(1).Nums, 7);
  EXPECT_EQ(items->at(1).PassUsers, 1);
  EXPECT_EQ(items->at(1).SettleUsersNew, 4);
  req.Flag = -1;
  EXPECT_EQ(Dash.QueryChapterPassLog(req)->at(1).Nums, 107);
  std::string many;
  // The doubled braces are fmt's way to write a literal brace. Each row adds 1 to chapter 9, so
  // the total shows at once whether a batch was skipped or read twice.
  for (int i = 0; i < 450; ++i) many += fmt::format("{}('2024-03-05', 'c{}', 3, 0, '[{{\"id\":9,\"nums\":1}}]')", i ? "," : "", i);
  Sql(1, "INSERT INTO report_day_chapter_pass (date, channel_id, server_id, flag, data) VALUES " + many);
  req.ServerId = 3;  // more rows than one read takes
  EXPECT_EQ(Dash.QueryChapterPassLog(req)->at(0).Nums, 450);
  req.ServerId = 9;
  EXPECT_TRUE(Dash.QueryChapterPassLog(req)->empty());
  // An object is valid JSON but not the array a row should hold. Server 9 gave an empty list a
  // moment ago, and this one row turns its answer into an error.
  pass("2024-03-05", "a", 9, 0, "{}");
  EXPECT_FALSE(Dash.QueryChapterPassLog(req));
}

// The sums as every row's text merged in id order, the way the report read them before it kept
// days; an unreadable row makes the answer "error".
std::string MergedInIdOrder(const std::string& where) {
  std::vector<std::string> texts;
  // The order matters for entries that share an index, since the labels kept are those of the
  // latest row. The condition is put into the statement as it stands.
  auto read = orm::DB(config::DB()).Raw("SELECT data FROM report_day_chapter_pass WHERE " + where + " ORDER BY id").Scan(texts);
  EXPECT_TRUE(read) << read.error().message;
  ChapterPassMerge merged;
  // Stops at the first text that can't be merged. The word returned is the one the check below
  // uses for a failed report, so the two sides can be compared as plain strings.
  for (const std::string& text : texts)
    if (!merged.Add(text)) return "error";
  return boost::json::serialize(boost::json::value_from(merged.Items()));
}

// Kept days give the answer of a merge of every row, asked twice, after each kind of change to a
// day's rows: a text changed at its length, a row moved to another day, one deleted, one added.
// Days go in out of order, so that labels of one index from two chapters stay those of the
// latest row by id.
TEST_F(ChapterReports, ChapterPassFromKeptDaysMatchesAMergeOfEveryRow) {
  std::uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  // Builds an array of one to six entries. The chapter and difficulty ranges are small, so the
  // same index turns up in many rows and there is something to add up.
  auto text = [&] {
    std::string data = "[";
    const int entries = 1 + static_cast<int>(next() % 6);
    for (int e = 0; e < entries; ++e) {
      // Chapter 1 at difficulty 1000 shares index 2000 with chapter 2 at difficulty 0.
      const bool odd = next() % 5 == 0;
      // The odd pair gives 1 * 1000 + 1000 = 2000, the same as chapter 2 at difficulty 0. Figures
      // stay between 1 and 8, a single digit, which the later change in place relies on.
      data += fmt::format(R"({}{{"id":{},"diff":{},"nums":{},"users":{},"passUsersNew":{}}})", e ? "," : "",
                          odd ? 1 : next() % 4, odd ? 1000 : next() % 3, 1 + next() % 8, 1 + next() % 8,
                          1 + next() % 8);
    }
    return data + "]";
  };
  std::map<std::int64_t, std::string> rows;  // by id
  auto insert = [&](const std::string& day, const std::string& channel, int server, int flag) {
    std::string data = text();
    Sql(1, fmt::format("INSERT INTO report_day_chapter_pass (date, channel_id, server_id, flag, data) VALUES "
                       "('{}', '{}', {}, {}, '{}')", day, channel, server, flag, data));
    // The row just inserted has the highest id. Keeping the ids sorted lets the steps below pick a
    // row by its place in insertion order.
    rows[Figure("SELECT MAX(id) FROM report_day_chapter_pass")] = data;
  };
  // Seven rounds of eight rows make 56. Days 1 and 3 come twice, with other days between, so id
  // order and date order differ.
  for (int day : {3, 1, 5, 2, 4, 1, 3})
    for (const char* channel : {"a", "b"})
      for (int server : {1, 2})
        for (int flag : {0, 1}) insert(fmt::format("2024-03-0{}", day), channel, server, flag);

  // Pairs a request with the SQL condition it should amount to. Server 0 and flag -1 add no
  // condition.
  struct Case {
    std::string day, end_day;
    std::int64_t server;
    std::int32_t flag;
    std::string where;
  };
  const std::vector<Case> cases{
      {"2024-03-01", "2024-03-05", 0, -1, "date BETWEEN '2024-03-01' AND '2024-03-05'"},
      {"2024-03-02", "2024-03-04", 0, 0, "date BETWEEN '2024-03-02' AND '2024-03-04' AND flag = 0"},
      {"2024-03-01", "2024-03-03", 2, 1, "date BETWEEN '2024-03-01' AND '2024-03-03' AND server_id = 2 AND flag = 1"},
      {"2024-03-04", "2024-03-09", 1, -1, "date BETWEEN '2024-03-04' AND '2024-03-09' AND server_id = 1"},
  };
  // Asking twice lets the second answer come from kept days, and both must equal the merge made
  // afresh from the table.
  auto check = [&](const std::string& after) {
    for (const Case& c : cases)
      for (int ask = 0; ask < 2; ++ask) {
        forms::GoodsReportReq req;
        req.Day = c.day;
        req.EndDay = c.end_day;
        req.ServerId = c.server;
        req.Flag = c.flag;
        auto items = Dash.QueryChapterPassLog(req);
        EXPECT_EQ(items ? Json(*items) : "error", MergedInIdOrder(c.where)) << after << ": " << c.where;
      }
  };
  check("as seeded");
  // Makes sure the seed really produced the shared index with chapter 1's labels on top. Without
  // it the cases could pass while never testing whose labels win.
  ASSERT_NE(MergedInIdOrder(cases[0].where).find(R"("id":1,"index":2000,"diff":1000)"), std::string::npos);

  // A count changed in place: the text keeps its length.
  auto [id, data] = *std::next(rows.begin(), 9);
  // The seven characters skipped are the quoted key and its colon, so this is the position of the
  // digit.
  std::size_t at = data.find("\"nums\":") + 7;
  // Turns 8 into 1 and raises any other digit by one. The value always changes and the length
  // never does, so a check that looked only at text length would miss it.
  data[at] = data[at] == '8' ? '1' : static_cast<char>(data[at] + 1);
  Sql(1, fmt::format("UPDATE report_day_chapter_pass SET data = '{}' WHERE id = {}", data, id));
  check("a count changed");
  // The fourth row is from 3 March, server 2, flag 1. Moving it to 4 March takes it out of the
  // third case, so both the day it left and the day it joined must be read again.
  Sql(1, "UPDATE report_day_chapter_pass SET date = '2024-03-04' WHERE id = " + to_string(std::next(rows.begin(), 3)->first));
  check("a row moved");
  // The 21st row belongs to 5 March and server 1, so the first and fourth cases lose its figures.
  Sql(1, "DELETE FROM report_day_chapter_pass WHERE id = " + to_string(std::next(rows.begin(), 20)->first));
  check("a row deleted");
  insert("2024-03-02", "b", 2, 0);
  check("a row added");
  // The sixth row is from 3 March, server 1, flag 1, and falls within the first case alone. That
  // one must answer with an error while the other three still give their sums.
  Sql(1, fmt::format("UPDATE report_day_chapter_pass SET data = '{{}}' WHERE id = {}", std::next(rows.begin(), 5)->first));
  check("a row unreadable");
}

// The conditions come from report_events and their figures from the daily table, so a condition
// nobody met is still listed, with 0.
TEST_F(ChapterReports, ConditionUsersListEveryConditionAndFailWithTheirSum) {
  Sql(1, "INSERT INTO report_events (id, event_id, event_name, chapter_id, room_id, difficulty) VALUES "
         "(1, 0, '登录', 0, 0, 0), (2, 0, '通关', 0, 0, 0), (3, 0, '充值', 0, 0, 0)");
  auto met = [&](const std::string& channel, int server, int condition, int count) {
    Met("2024-03-05", channel, server, condition, count);
  };
  met("a", 1, 1, 4);
  met("b", 1, 1, 5);
  met("a", 2, 1, 1);
  met("a", 1, 3, 2);
  forms::DieDataReq req;
  req.Day = "2024-03-05";
  req.EndDay = "2030-01-01";  // not read
  auto values = [&] {
    auto rows = Dash.QueryConditionUsers(req);
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::int64_t> out;
    for (const auto& r : rows.value_or(std::vector<forms::ConditionItem>{})) out.push_back(r.Val);
    return out;
  };
  // Condition 1 adds 4 + 5 + 1 over channels and servers, condition 2 has no rows, and condition 3
  // has 2. On server 2 only the single 1 remains.
  EXPECT_EQ(values(), (std::vector<std::int64_t>{10, 0, 2}));
  req.ServerId = 2;
  EXPECT_EQ(values(), (std::vector<std::int64_t>{1, 0, 0}));
  // An empty day matches no rows but still lists the three conditions with zeros. The failed reads
  // below must be errors, so that zeros are not shown for figures that could not be read.
  req.Day = "";
  EXPECT_EQ(values(), (std::vector<std::int64_t>{0, 0, 0}));

  req.Day = "2024-03-05";
  Sql(1, "RENAME TABLE report_day_event_basic TO report_day_event_basic_away");
  EXPECT_FALSE(Dash.QueryConditionUsers(req));
  Sql(1, "RENAME TABLE report_day_event_basic_away TO report_day_event_basic");
  Sql(1, "DROP TABLE report_events");
  EXPECT_FALSE(Dash.QueryConditionUsers(req));
}

TEST_F(ChapterReports, GuideFiguresOfDaysPast2038MatchTheDatabasesCount) {
  using namespace std::chrono;
  // The first two surround the limit of signed 32-bit seconds, which falls at 11:14:07 on
  // 2038-01-19 in +08:00, so that day has seconds on both sides of it. The later ones go up to the
  // unsigned limit and past it.
  const std::vector<std::pair<std::string, year_month_day>> days{
      {"2024-03-05", 2024y / March / 5},   {"2038-01-19", 2038y / January / 19},
      {"2040-01-01", 2040y / January / 1}, {"2106-02-06", 2106y / February / 6},  // the columns' last whole day
      {"9999-12-31", 9999y / December / 31}};
  std::int64_t user = 0;
  for (const auto& [date, day] : days) {
    // Gives the day a line in the condition report, even where no guide row can be stored for it.
    Met(date, "0", 1, 1, 1);
    const std::int64_t begin = DayStart(day);
    if (begin + 86399 > std::numeric_limits<std::uint32_t>::max()) continue;  // no row can hold it
    // Created in the day's first second and finished in its last, so an error of one second at
    // either end loses this player.
    Log(0, ++user, 11, 0, 0, begin, begin + 86399);
    if (date == "2040-01-01") {
      Log(0, ++user, 11, 0, 0, begin + 5, begin + 50);
      Log(0, ++user, 11, 0, 0, begin - 1, begin + 50);  // created the day before
    }
  }
  forms::ConditionReportReq req;
  req.Page = 1;
  req.PerPage = 10;
  // Lifts the flag filter, so the report takes in all guide rows, as the comparison query does.
  req.Flag = -1;
  auto report = Dash.QueryConditionReport(req);
  ASSERT_TRUE(report) << report.error().message;
  ASSERT_EQ(report->Data.size(), days.size());
  const std::map<std::string, std::int64_t> seeded{
      {"2024-03-05", 1}, {"2038-01-19", 1}, {"2040-01-01", 2}, {"2106-02-06", 1}, {"9999-12-31", 0}};
  for (const forms::ConditionReportItem& line : report->Data) {
    // Finds the calendar day again from the date text, so the lines of the report may come in any
    // order.
    const auto& day = std::find_if(days.begin(), days.end(), [&](const auto& d) { return d.first == line.Date; })->second;
    const std::int64_t begin = DayStart(day), end = begin + 86399;
    const std::int64_t counted = Figure(fmt::format(
        "SELECT COUNT(DISTINCT user_id) FROM chapter_logs_0 WHERE event_id = 11 AND event_at BETWEEN {0} AND {1} "
        "AND user_created_at BETWEEN {0} AND {1}", begin, end));
    // The database's count is first held against the known figures, then the report against that
    // count. A mistake in the seed thus shows up apart from one in the report.
    EXPECT_EQ(counted, seeded.at(line.Date)) << line.Date;
    EXPECT_EQ(line.GuideFinishedCount, counted) << line.Date;
  }
}

// Each seeded player has a room of their own, so the rooms in an answer tell exactly which rows
// were counted.
TEST_F(ChapterReports, RoomFunnelOfADayPast2038MatchesTheDatabasesCount) {
  using namespace std::chrono;
  Sql(1, model::ChapterLogTableSql("chapter_logs_9"));
  const std::int64_t begin = DayStart(2040y / January / 1), end = begin + 86399;
  Log(9, 1, 3, 1, 1, begin - 800 * 86400, begin + 10);       // created 800 days before
  Log(9, 2, 3, 1, 2, begin - 900 * 86400, end + 3 * 86400);  // earlier still, seen days later
  Log(9, 3, 3, 1, 3, kMar5, kMar5 + 10);                     // seen in 2024 only
  // The window for 800 days ends at end - 800 * 86400, which is begin - 799 * 86400 - 1. This
  // player was created two seconds later.
  Log(9, 4, 3, 1, 4, begin - 799 * 86400 + 1, begin + 30);   // created after the window
  Log(9, 5, 3, 1, 5, begin - 86400 + 3, begin + 40);         // created the day before
  Log(9, 6, 3, 1, 6, begin - 86400 + 3, end + 1);            // seen the next day

  forms::UserChapterLogReq req;
  req.Day = "2040-01-01";
  req.ChapterId = 9;
  req.Difficulty = 1;
  // days: the rooms the database counts under the funnel's conditions (from 7 days on, every
  // later event of players created up to that many days before).
  const std::vector<std::pair<std::int64_t, std::map<std::int64_t, std::int64_t>>> cases{
      {800, {{1, 1}, {2, 1}}}, {1, {{5, 1}}}, {0, {}}};
  for (const auto& [days, seeded] : cases) {
    req.Days = days;
    const std::int64_t created_end = end - days * 86400;
    // The two shapes of the condition: below 7 days, an exact creation day and events of the
    // requested day alone. From 7 on there is no lower limit for the creation time and no upper
    // limit for the event.
    const std::string events = days < 7 ? fmt::format("user_created_at BETWEEN {} AND {} AND event_at BETWEEN {} AND {}",
                                                      begin - days * 86400, created_end, begin, end)
                                        : fmt::format("user_created_at <= {} AND event_at >= {}", created_end, begin);
    std::map<std::int64_t, std::int64_t> counted;
    for (std::int64_t room = 1; room <= 6; ++room) {
      std::int64_t n = Figure(fmt::format("SELECT COUNT(DISTINCT user_id) FROM chapter_logs_9 WHERE chapter_id = 9 "
                                          "AND difficulty = 1 AND room_id = {} AND {}", room, events));
      // The report lists no room without players, so zero counts are left out here to make the two
      // maps comparable.
      if (n > 0) counted[room] = n;
    }
    EXPECT_EQ(counted, seeded) << days;
    auto rooms = Dash.QueryUserChapterLog(req);
    ASSERT_TRUE(rooms) << days << ": " << rooms.error().message;
    std::map<std::int64_t, std::int64_t> answered;
    for (const forms::UserChapterItem& r : *rooms) answered[r.RoomId] = r.Count;
    EXPECT_EQ(answered, counted) << days;
  }
}

// Servers are 32-bit numbers, so anything above 2147483647 must be turned away by each report with
// the same message.
TEST_F(ChapterReports, EveryReportRefusesAServerNumberNoColumnHolds) {
  const std::int64_t beyond = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  const std::string refused = "server_id超出范围";
  // Gives an empty string for a successful answer, so success and failure can both be compared
  // with the refusal text.
  auto message = [](const auto& answer) { return answer ? std::string() : answer.error().message; };
  const std::vector<std::pair<const char*, std::function<std::string(std::int64_t)>>> reports{
      {"basic report", [&](std::int64_t s) { forms::BasicReportReq r; r.ServerId = s; return message(Dash.QueryBasicReport(r)); }},
      {"retention", [&](std::int64_t s) { forms::QueryBasicRetentionReq r; r.ServerId = s; return message(Dash.QueryBasicRetention(r)); }},
      {"condition report", [&](std::int64_t s) { forms::ConditionReportReq r; r.ServerId = s; return message(Dash.QueryConditionReport(r)); }},
      {"chapter pass", [&](std::int64_t s) { forms::GoodsReportReq r; r.ServerId = s; return message(Dash.QueryChapterPassLog(r)); }},
      {"room funnel", [&](std::int64_t s) {
         forms::UserChapterLogReq r; r.Day = "2024-03-05"; r.ServerId = s; return message(Dash.QueryUserChapterLog(r)); }},
      {"death report", [&](std::int64_t s) {
         forms::DieDataReq r; r.Day = r.EndDay = "2024-03-05"; r.ServerId = s; return message(Dash.QueryUserDieLog(r)); }},
      {"login funnel", [&](std::int64_t s) { forms::LoginlogReq r; r.Day = "2024-03-05"; r.ServerId = s; return message(Dash.QueryLoginLog(r)); }},
      {"condition users", [&](std::int64_t s) { forms::DieDataReq r; r.ServerId = s; return message(Dash.QueryConditionUsers(r)); }},
      {"owned roles", [&](std::int64_t s) {
         // This report answers with a variant rather than an expected value, so its refusal is
         // taken out by type instead of through message.
         forms::HeroLevelDistributedReq r;
         r.ServerId = s;
         auto a = Dash.QueryRolesLog(r);
         auto* no = std::get_if<Refusal>(&a);
         return no ? no->msg : std::string(); }},
  };
  for (const auto& [name, run] : reports) {
    EXPECT_EQ(run(beyond), refused) << name;
    // The highest number that fits may lead to an answer or to some other error, but not to this
    // refusal.
    EXPECT_NE(run(beyond - 1), refused) << name;
  }
}

}  // namespace
}  // namespace plindor::service
