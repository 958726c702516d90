// The player dashboards on real databases: today's panel and the player counts, the level
// distribution and its cache, the daily basic report with its workbook, the retention series.
#include "plindor/service/dash/dash.hpp"

#include "plindor/config/db.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/service/core/report_cache.hpp"
#include "plindor/service/core/report_day_basic.hpp"
#include "plindor/utility/date.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/xlsx_reader.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <tuple>
#include <regex>

namespace plindor::service {
namespace {

using Clock = std::chrono::system_clock;
using std::to_string;

// Fixture for the tests below. Database 1 holds the log and report tables, including rows whose
// server_id is 2, while player_attr is written in the database of the player's own server. The
// first argument of Sql picks the database.
class Dashboards : public testsupport::GameDatabases {
 protected:
  void SetUp() override {
    GameDatabases::SetUp();
    for (const std::string& ddl : schema::SchemaFor(query::kBackend)) Sql(1, ddl);
    Sql(1, model::ChapterLogTableSql("chapter_logs_0"));
  }
  // Whole seconds since the epoch; the fraction is cut off.
  static std::int64_t Unix(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  }
  // report_day_basic: date, channel, server, flag, then new, valid, active, old, the three
  // durations and the retention counts of days 1, 2, 3.
  void Basic(const std::string& date, const std::string& channel, int server, int flag, std::vector<int> v) {
    // Shorter lists are padded with zeros, so v[0] to v[9] always exist:
    // DayCountsSumTheSelectedRows passes four values and leaves durations and retention at 0. An
    // eleventh value would be dropped.
    v.resize(10);
    // The trailing eight zeros fill active_4_day to active_30_day and the two timestamps, so the
    // longer retentions are 0 in each test. The strings go into the SQL unescaped and must hold no
    // quotes.
    Sql(1, "INSERT INTO report_day_basic (date, channel_id, server_id, flag, new_count, valid_count, active_count, "
           "old_count, new_duration, valid_duration, active_duration, active_1_day, active_2_day, active_3_day, "
           "active_4_day, active_5_day, active_6_day, active_7_day, active_14_day, active_30_day, created_at, "
           "updated_at) VALUES ('" + date + "', '" + channel + "', " + to_string(server) + ", " + to_string(flag) +
           ", " + to_string(v[0]) + ", " + to_string(v[1]) + ", " + to_string(v[2]) + ", " + to_string(v[3]) + ", " +
           to_string(v[4]) + ", " + to_string(v[5]) + ", " + to_string(v[6]) + ", " + to_string(v[7]) + ", " +
           to_string(v[8]) + ", " + to_string(v[9]) + ", 0, 0, 0, 0, 0, 0, 0, 0)");
  }
  static boost::json::value Json(const auto& v) { return boost::json::value_from(v); }

  // A member rather than a local in SetUp, so the zone already holds when SetUp runs and lasts for
  // the whole test. Local midnights and the day strings depend on it.
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

TEST_F(Dashboards, PanelCountsTodayFromTheMonthTableAndConsoleSumsEveryGameDatabase) {
  const Clock::time_point now = Clock::now();
  // Today's local midnight, found by stepping back 86400 seconds from the next one, which is exact
  // because this zone has no clock change. The two stamps below lie one minute on either side of
  // it.
  const std::int64_t t0 = NextLocalMidnight(Unix(now)) - 86400;
  const std::string day = to_string(t0 + 60), yesterday = to_string(t0 - 60);
  // The name comes from the same instant as t0, so table and rows agree on the month.
  const std::string month = model::MonthTableName("login_logs", orm::Time(std::chrono::floor<std::chrono::microseconds>(now)));
  Sql(1, "CREATE TABLE " + month + " LIKE login_logs");
  // Each row happens today; only the player's creation time varies, which is what separates new
  // players from active ones.
  auto login = [&](const std::string& table, int id, int user, int server, int event, const std::string& created) {
    Sql(1, "INSERT INTO " + table + " (id, user_id, server_id, event_id, user_created_at, event_at, cost_time) VALUES (" +
               to_string(id) + ", " + to_string(user) + ", " + to_string(server) + ", " + to_string(event) + ", " +
               created + ", " + day + ", 0)");
  };
  login(month, 1, 10, 1, 5, day);        // the row with id 1 alone makes no player active
  login(month, 2, 11, 1, 5, yesterday);  // active, not new
  login(month, 3, 12, 1, 3, day);        // new, any event
  login(month, 4, 13, 2, 5, day);        // another server
  // A second row for player 10, who must still count once among the new players. Its event is not
  // 5, so it does not make the player active either.
  login(month, 5, 10, 1, 2, day);
  login("login_logs", 1, 99, 1, 5, day);  // the base table is not read while the month has one
  // Columns are server, logout, player creation and duration, with %s for today and %y for
  // yesterday. For server 1 the first row counts as new and active time, the second as active time
  // only; the third belongs to another server and the fourth ended yesterday.
  for (const char* row : {"(1, %s, %s, 100)", "(1, %s, %y, 3000)", "(2, %s, %s, 500)", "(1, %y, %s, 700)"}) {
    std::string v = std::regex_replace(std::regex_replace(row, std::regex("%s"), day), std::regex("%y"), yesterday);
    // The closing bracket is cut off so that login_at and user_id can be appended to the same
    // tuple.
    Sql(1, "INSERT INTO online_duration_logs (server_id, logout_at, user_created_at, duration, login_at, user_id) "
           "VALUES " + v.substr(0, v.size() - 1) + ", 0, 1)");
  }
  // The online count adds the rows of the server's newest stamp: for server 1 that is 2000 with 3
  // + 4 = 7. The older 5 and server 2's later sample must not show.
  Sql(1, "INSERT INTO online_nums_logs (stamp, nums, server_id) VALUES (1000, 5, 1), (2000, 3, 1), (2000, 4, 1), "
         "(3000, 9, 2)");

  // New players are 10 and 12; the only active one is 11. New time stays in seconds, 100, while
  // active time is (100 + 3000) / 60 = 51.67 minutes, cut to 51.
  std::vector<forms::BasicInfoItem> want{
      {0, "当前在线人数(" + utility::FormatSecond(plindor::SysTime(std::chrono::seconds(2000))) + ")", 7},
      {1, "今日新增玩家", 2},
      {2, "新增玩家时长", 100},
      {3, "活跃玩家", 1},
      {4, "活跃玩家时长(分钟)", 51}};
  // The second argument does not change the answer: the same panel is expected for an empty string
  // further down.
  EXPECT_EQ(Json(*Dash.QueryBasicInfo(1, "ignored")), Json(want));
  // Server 7 has no rows at all. The panel still succeeds, and the first title loses its bracketed
  // time because there is no sample to date it.
  auto quiet = Dash.QueryBasicInfo(7, "");
  ASSERT_TRUE(quiet);
  EXPECT_EQ((*quiet)[0].Name, "当前在线人数");
  EXPECT_EQ((*quiet)[0].Count, 0);  // no sample yet
  EXPECT_EQ((*quiet)[4].Count, 0);
  // Each counter's table away (or a column of it renamed) fails the panel with the database's
  // error, where it once showed 0.
  struct Away {
    // One statement breaks a source and the other undoes it. The code is MySQL's own: 1146 for a
    // missing table, 1054 for an unknown column.
    std::string away, back;
    int code;
  } aways[] = {
      {"RENAME TABLE online_nums_logs TO online_nums_away", "RENAME TABLE online_nums_away TO online_nums_logs", 1146},
      {"ALTER TABLE online_duration_logs RENAME COLUMN duration TO duration_away",
       "ALTER TABLE online_duration_logs RENAME COLUMN duration_away TO duration", 1054},
      {"ALTER TABLE " + month + " RENAME COLUMN user_created_at TO created_away",
       "ALTER TABLE " + month + " RENAME COLUMN created_away TO user_created_at", 1054},
      {"ALTER TABLE " + month + " RENAME COLUMN event_id TO event_away",
       "ALTER TABLE " + month + " RENAME COLUMN event_away TO event_id", 1054},
  };
  for (const Away& a : aways) {
    Sql(1, a.away);
    auto failed = Dash.QueryBasicInfo(1, "");
    // Undone before the assertion, which leaves the test on failure, and before the next case, so
    // that each case has a single broken source.
    Sql(1, a.back);
    ASSERT_FALSE(failed) << a.away;
    EXPECT_EQ(failed.error().code, a.code) << a.away << ": " << failed.error().message;
  }
  // The full panel is back once everything is restored, so no failure was remembered.
  EXPECT_EQ(Json(*Dash.QueryBasicInfo(1, "")), Json(want));

  // The novice guide: creation and completion in the window; a channel compares the channel row.
  Sql(1, "INSERT INTO chapter_logs_0 (user_id, server_id, event_id, chapter_id, room_id, user_created_at, event_at, "
         "event_at_ns) VALUES (10, 1, 11, 0, 0, " + day + ", " + day + ", 0), (11, 1, 11, 0, 0, " + day + ", " + day +
         ", 0), (12, 1, 6, 0, 0, " + day + ", " + day + ", 0)");
  // Only player 10 gets a channel, so the filter \"0\" keeps one of the two who finished. Here
  // \"0\" is compared as an ordinary channel id, unlike in the level distribution, which refuses
  // it.
  Sql(1, "INSERT INTO player_channel (playerid, channel_id) VALUES (10, '0')");
  // Players 10 and 11 have event 11 and count; player 12 has event 6 and does not.
  EXPECT_EQ(Dash.GetGuideFinishedCount(1, t0, t0 + 86399, t0, t0 + 86399, ""), 2);
  EXPECT_EQ(Dash.GetGuideFinishedCount(1, t0, t0 + 86399, t0, t0 + 86399, "0"), 1);
  EXPECT_EQ(Dash.GetGuideFinishedCount(2, t0, t0 + 86399, t0, t0 + 86399, ""), 0);
  // Before the game made the guide chapter's table nobody finished the guide.
  Sql(1, "RENAME TABLE chapter_logs_0 TO chapter_logs_0_away");
  // The answer equals 0 only if it holds a value, so this also checks that the missing table is
  // not reported as an error.
  EXPECT_EQ(Dash.GetGuideFinishedCount(1, t0, t0 + 86399, t0, t0 + 86399, "0"), 0);
  Sql(1, "RENAME TABLE chapter_logs_0_away TO chapter_logs_0");
  // Any other failed read is an error, never a count of 0.
  Sql(1, "ALTER TABLE chapter_logs_0 DROP COLUMN user_created_at");
  // The table exists but lacks a column, so the tolerance for a missing table must not apply. The
  // column stays dropped because nothing later in this test reads it.
  auto failed = Dash.GetGuideFinishedCount(1, t0, t0 + 86399, t0, t0 + 86399, "");
  EXPECT_FALSE(failed.has_value());

  // Adds a player to the given server's own database, created at a Unix time, so ages can be set
  // relative to today's midnight.
  auto created = [&](int server, std::int64_t at) {
    Sql(server, "INSERT INTO player_attr (playerid, create_time) VALUES (" + to_string(NewPlayerId()) +
                    ", FROM_UNIXTIME(" + to_string(at) + "))");
  };
  created(1, t0 + 1);
  created(1, t0 - 3 * 86400);
  created(1, t0 - 20 * 86400);
  created(1, t0 - 40 * 86400);
  created(2, t0 + 5);
  // The five ages fall one by one out of the shorter windows: two players from today, a third from
  // 3 days ago in the week, a fourth from 20 days ago in the month. The one from 40 days ago is in
  // the total alone.
  auto n = Dash.Console();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->TotalUser, 5);
  EXPECT_EQ(n->Today, 2);
  EXPECT_EQ(n->Week, 3);
  EXPECT_EQ(n->Moon, 4);

  // A game database whose count fails fails the sums: a total short of one database is not shown.
  Sql(2, "RENAME TABLE player_attr TO player_attr_away");
  n = Dash.Console();
  // Put back before the assertion can leave the test.
  Sql(2, "RENAME TABLE player_attr_away TO player_attr");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().code, 1146) << n.error().message;
}

TEST_F(Dashboards, LevelDistributionCachesOnlyCompleteCountsUntilMidnight) {
  // The clock is shared between the test and the lambda inside dash, so the test can move time
  // forward after construction. A separate sDash keeps this clock and its cache apart from the
  // global Dash.
  auto now = std::make_shared<std::atomic<std::int64_t>>(Unix(Clock::now()));
  sDash dash([now] { return Clock::time_point(std::chrono::seconds(now->load())); });
  // Returns the refusal's text, or a marker when the request was answered, so that an unexpected
  // answer shows up as a readable mismatch.
  auto refused = [&](std::string channel, std::int64_t server) {
    auto a = dash.GradeDistribution({channel, server, "2024-03-01", "2024-03-10"});
    return std::holds_alternative<Refusal>(a) ? std::get<Refusal>(a).msg : "<answered>";
  };
  EXPECT_EQ(refused("1", 2), "当前数据仅支持筛选全部渠道或指定子渠道！");
  EXPECT_EQ(refused("0", 2), "当前数据仅支持筛选全部渠道或指定子渠道！");
  EXPECT_EQ(refused("", 0), "请选择一个有效的服务器");
  EXPECT_EQ(refused("", 9), "请选择一个有效的服务器");

  // Adds a player to database 2 and returns the id, which is needed later to give that player a
  // channel.
  auto add = [&](int level, const std::string& created) {
    std::int64_t id = NewPlayerId();
    Sql(2, "INSERT INTO player_attr (playerid, level, create_time) VALUES (" + to_string(id) + ", " +
               to_string(level) + ", '" + created + "')");
    return id;
  };
  // Asks for the same server and days each time and keeps only the bands with players. All 19
  // bands must still be listed, so an empty map means every sum was 0, not that rows were missing.
  auto sums = [&](const std::string& channel = "") {
    auto a = dash.GradeDistribution({channel, 2, "2024-03-01", "2024-03-10"});
    EXPECT_TRUE(std::holds_alternative<boost::json::value>(a));
    std::map<std::string, std::int64_t> out;
    const auto& page = std::get<boost::json::value>(a);
    EXPECT_EQ(page.at("pageCount").as_int64(), 0);
    EXPECT_EQ(page.at("list").as_array().size(), 19u);
    for (const auto& row : page.at("list").as_array()) {
      if (row.at("sum").as_int64() != 0) out[std::string(row.at("level").as_string())] = row.at("sum").as_int64();
    }
    return out;
  };
  std::int64_t first = add(1, "2024-03-02 10:00:00");
  add(15, "2024-03-05 00:00:00");
  add(160, "2024-03-10 00:00:00");  // the end day's midnight is inside
  // One second past the end day's midnight is already outside, so level 5 never appears in the
  // sums. Levels 161 and 0 below are in the window but belong to no band.
  add(5, "2024-03-10 00:00:01");
  add(161, "2024-03-04 00:00:00");
  add(0, "2024-03-04 00:00:00");

  // Every count fails while the table is away: the database's error answered, nothing kept.
  Sql(2, "RENAME TABLE player_attr TO player_attr_away");
  EXPECT_NE(refused("", 2).find("player_attr"), std::string::npos) << refused("", 2);
  // A kept failure would go on being served after the table is back.
  EXPECT_EQ(dash.grade_cache().size(), 0u);
  Sql(2, "RENAME TABLE player_attr_away TO player_attr");

  using Sums = std::map<std::string, std::int64_t>;
  EXPECT_EQ(sums(), (Sums{{"1级", 1}, {"11~15级", 1}, {"131~160级", 1}}));
  EXPECT_EQ(dash.grade_cache().size(), 1u);
  // Falls inside the window at level 1, so a fresh count would give 2. Seeing 1 proves that the
  // stored answer was used.
  add(1, "2024-03-03 00:00:00");
  EXPECT_EQ(sums(), (Sums{{"1级", 1}, {"11~15级", 1}, {"131~160级", 1}}));  // from the cache
  *now = NextLocalMidnight(now->load());
  // At the exact second of midnight the entry no longer holds, and the recount finds the added
  // player.
  EXPECT_EQ(sums(), (Sums{{"1级", 2}, {"11~15级", 1}, {"131~160级", 1}}));

  // The channel link is stored in database 1 although the player lives in database 2, so the
  // filter has to bring both together. Channel 77 then holds the first level 1 player alone, and
  // an unknown channel gives zeros, not a refusal.
  Sql(1, "INSERT INTO player_channel (playerid, channel_id) VALUES (" + to_string(first) + ", '77')");
  EXPECT_EQ(sums("77"), (Sums{{"1级", 1}}));
  EXPECT_TRUE(sums("78").empty());

  // The exact text fixes the key order. The index field is not the position in the list: the
  // nineteenth band carries 291. The answer is kept in a because list refers into it.
  auto a = dash.GradeDistribution({"", 2, "2024-03-01", "2024-03-10"});
  const auto& list = std::get<boost::json::value>(a).at("list").as_array();
  EXPECT_EQ(boost::json::serialize(list.at(0)), R"({"level":"1级","sum":2,"index":1})");
  EXPECT_EQ(boost::json::serialize(list.at(18)), R"({"level":"131~160级","sum":1,"index":291})");
}

TEST_F(Dashboards, BasicReportPagesTheDaysAndExportsTheirRates) {
  // new, valid, active, old, newDur, validDur, activeDur, day 1, day 2, day 3
  Basic("2024-03-01", "a", 1, 0, {2, 1, 3, 1, 180, 90, 570, 1, 2, 0});
  // With the row above, this makes 2024-03-01 a sum over two channels and servers. The flag 1 row
  // below carries 100 new players, so it is obvious if it leaks into a flag 0 report.
  Basic("2024-03-01", "b", 2, 0, {1, 1, 2, 1, 90, 0, 300, 0, 1, 0});
  Basic("2024-03-01", "a", 1, 1, {100, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Basic("2024-03-02", "a", 1, 0, {1, 0, 1, 0, 30, 0, 30, 1, 0, 0});
  Basic("2024-03-04", "a", 1, 0, {0, 0, 4, 4, 0, 0, 400, 0, 0, 0});  // 03-03 has no row

  // One entry point returns either a page or a workbook; this helper unwraps the page.
  auto page = [&](forms::BasicReportReq req) {
    auto a = Dash.QueryBasicReport(req);
    EXPECT_TRUE(a) << a.error().message;
    return std::get<forms::BasicReportRespData>(*a);
  };
  forms::BasicReportReq req;
  req.Page = 1;
  req.PerPage = 2;
  auto first = page(req);
  // The total counts days, not rows: four rows with flag 0 fall on three days. The day without
  // rows takes no place on a page.
  EXPECT_EQ(first.Total, 3);
  ASSERT_EQ(first.Data.size(), 2u);
  EXPECT_EQ(first.Data[0].Date, "2024-03-04");
  EXPECT_EQ(first.Data[1].Date, "2024-03-02");
  req.Page = 2;
  auto second = page(req);
  ASSERT_EQ(second.Data.size(), 1u);
  // Rows of one day are added: 2 + 1 new players, and 2 + 1 back on day 2. The flag 1 row is left
  // out because a request that sets no flag reads flag 0.
  EXPECT_EQ(second.Data[0].NewCount, 3);
  EXPECT_EQ(second.Data[0].Day2Active, 3);
  // Page and page size 0 return all days at once, and flag -1 takes every flag, so the oldest day
  // rises to 3 + 100 = 103.
  req.Page = 0;
  req.PerPage = 0;
  req.Flag = -1;
  auto every = page(req);
  ASSERT_EQ(every.Data.size(), 3u);
  EXPECT_EQ(every.Data[2].NewCount, 103);
  req.Flag = 0;
  req.ServerId = 2;
  EXPECT_EQ(page(req).Total, 1);
  // Server 0 and an empty channel mean no filter.
  req.ServerId = 0;
  req.ChannelId = "b";
  EXPECT_EQ(page(req).Data.at(0).ActiveDuration, 300);

  forms::BasicReportReq exporting;
  exporting.IsExport = 1;
  auto a = Dash.QueryBasicReport(exporting);
  ASSERT_TRUE(a) << a.error().message;
  // The pointer refers into a, which also owns the file, so a must live until the workbook has
  // been read.
  auto* download = std::get_if<ExcelDownload>(&*a);
  ASSERT_NE(download, nullptr);
  EXPECT_TRUE(std::regex_match(download->file_name, std::regex("日统计导出[0-9]{14}\\.xlsx"))) << download->file_name;
  std::string error;
  auto book = testsupport::ReadXlsxFile(download->file.path(), &error);
  ASSERT_TRUE(book) << error;
  EXPECT_EQ(book->sheets, std::vector<std::string>{"Sheet1"});
  auto cell = [&](const std::string& ref) { return book->Text("Sheet1", ref); };
  EXPECT_EQ(cell("A1"), "日期");
  EXPECT_EQ(cell("E1"), "新增时长(分钟) ");
  EXPECT_EQ(cell("U1"), "30日留");
  EXPECT_NEAR(book->widths["Sheet1"]["A"], 15, 1);
  EXPECT_NEAR(book->widths["Sheet1"]["L"], 20, 1);
  EXPECT_NEAR(book->widths["Sheet1"]["M"], 12, 1);
  // Newest first: 03-04, 03-02, 03-01; no line for the missing day.
  EXPECT_EQ(cell("A2"), "2024-03-04");
  EXPECT_EQ(cell("A4"), "2024-03-01");
  // An empty fifth line shows that only three days were written.
  EXPECT_EQ(cell("A5"), "");
  struct Want {
    const char* ref;
    const char* text;
  } want[] = {
      {"B4", "3"},    {"C4", "2"},   {"D4", "5"},       {"E4", "4"},     {"F4", "1.5"},  {"G4", "1"},
      {"H4", "0.75"}, {"I4", "10"},  {"J4", "5"},       {"K4", "14"},    {"L4", "2.9"},  {"M4", "33.33%"},
      {"N4", "100%"}, {"O4", "0"},   {"U4", "0"},       {"F2", "0"},     {"M2", "0"},    {"J2", "0"},
      {"L2", "1.67"}, {"I2", "6"},   {"M3", "100%"},    {"J3", "0"},
  };
  for (const auto& w : want) EXPECT_EQ(cell(w.ref), w.text) << w.ref;
  // Counts are stored as numbers and averages as text. The comparisons above read both as text and
  // would not notice a change.
  EXPECT_TRUE(book->cells["Sheet1"]["B4"].is_number());
  EXPECT_TRUE(book->cells["Sheet1"]["F4"].is_string());
}

TEST_F(Dashboards, DayCountsSumTheSelectedRows) {
  // The channel types decide which rows the filters \"2\" and \"3\" select below: type 1 is
  // matched by \"2\" and type 4 by \"3\".
  Sql(1, "INSERT INTO channel (type, channel_id, name, updated_at, created_at) VALUES (1, 'wx', 'w', NOW(), NOW()), "
         "(4, 'dy', 'd', NOW(), NOW())");
  // The digits identify the source of a sum: the rows use 1, 2, 4 and 8, and the columns differ by
  // powers of ten. An 8 would mean that the second day leaked in.
  Basic("2024-03-01", "wx", 1, 0, {1, 10, 100, 1000});
  Basic("2024-03-01", "dy", 2, 0, {2, 20, 200, 2000});
  Basic("2024-03-01", "0", 1, 1, {4, 40, 400, 4000});
  Basic("2024-03-02", "wx", 1, 0, {8, 80, 800, 8000});
  // Channel \"\" with flag -1 adds all rows of the day, 1 + 2 + 4 = 7. Channel \"1\" covers wx and
  // dy, 1 + 2 = 3, and \"0\" only the row stored under '0'. An unknown filter such as \"12\" gives
  // 0, and so does a column name that is unknown or in the wrong case.
  struct Case {
    std::int64_t server;
    const char* channel;
    std::int32_t flag;
    const char* typ;
    std::int64_t want;
  } cases[] = {
      {0, "", -1, "new_count", 7},       {0, "", 0, "new_count", 3},       {0, "1", -1, "new_count", 3},
      {0, "2", -1, "valid_count", 10},   {0, "3", -1, "active_count", 200}, {0, "0", -1, "old_count", 4000},
      {1, "", -1, "new_count", 5},       {0, "12", -1, "new_count", 0},    {0, "", -1, "NEW_COUNT", 0},
      {0, "", -1, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayBasic.GetPlayerCount(c.server, "2024-03-01", c.channel, c.flag, c.typ), c.want)
        << c.server << " '" << c.channel << "' " << c.flag << " " << c.typ;
  }
  // A day without rows is a count of 0, not an error.
  EXPECT_EQ(DayBasic.GetPlayerCount(0, "2024-03-09", "", -1, "new_count"), 0);
}

TEST_F(Dashboards, RetentionSeriesHasRatesFromOneNewPlayerOn) {
  Basic("2024-03-01", "a", 1, 0, {1, 0, 1, 0, 0, 0, 0, 1, 0, 0});
  Basic("2024-03-02", "a", 1, 0, {2, 0, 0, 5, 0, 0, 0, 1, 0, 0});
  Basic("2024-03-02", "a", 1, 2, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // every flag counts
  Basic("2024-03-03", "a", 1, 0, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
  Basic("2024-03-04", "a", 1, 0, {9, 0, 0, 0, 0, 0, 0, 9, 0, 0});  // the end day is outside

  forms::QueryBasicRetentionReq req;
  req.Day = "2024-03-01";
  req.EndDay = "2024-03-04";
  // The second day adds both flags to 2 + 1 = 3 new players, one of whom returned, hence 33.3. The
  // first day shows that a single new player is enough for a rate, 100. The third has none and
  // gives \"0\". Rates are text, with one decimal where needed.
  auto a = Dash.QueryBasicRetention(req);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(boost::json::serialize(*a),
            R"({"info":{"days":["2024-03-01","2024-03-02","2024-03-03"],"newCount":[1,3,0],"old_count":[0,5,1],)"
            R"("Active1Day":[1,1,0],"Active7Day":[0,0,0],"Active14Day":[0,0,0],"Active30Day":[0,0,0],)"
            R"("AvgActive1Day":["100","33.3","0"],"AvgActive7Day":["0","0","0"],"AvgActive14Day":["0","0","0"],)"
            R"("AvgActive30Day":["0","0","0"]}})");
  // The end day is exclusive, so equal days select nothing. The lists then come back as null, not
  // as empty arrays.
  req.EndDay = req.Day;
  auto none = Dash.QueryBasicRetention(req);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->at("info").at("days").is_null());
  EXPECT_TRUE(none->at("info").at("AvgActive30Day").is_null());
}

TEST_F(Dashboards, HeroLevelsAndOwnedRolesAddTheDaysRows) {
  // The role table is global, so it is saved here and set back right after the query, before any
  // assertion can leave the test.
  auto roles = gmdata::Roles.Get();
  // Two roles share type 1; only the first one's name appears in the answer.
  gmdata::Roles = std::vector<gmdata::Role>{{.Id = 1, .Name = "刀客", .Type = 1}, {.Id = 2, .Name = "again", .Type = 1},
                                            {.Id = 3, .Name = "弓手", .Type = 12}};
  // The key starts with the role type and its ending gives the level: 100010050 counts for type 1
  // at level 5, 1200010030 for type 12 at level 3. Keys of another form, counts that are text and
  // a row that is not JSON are skipped without spoiling the rest.
  Sql(1, R"(INSERT INTO roles_logs (date, channel_id, server_id, collect) VALUES )"
         R"(('2024-03-01', 'a', 1, '{"100010050": 2, "100010030": 1, "1200010030": 4, "12345678": 9, "x": 1, "100010040": "7"}'),)"
         R"(('2024-03-01', 'b', 1, '{"100010050": 1}'), ('2024-03-01', 'a', 1, 'not json'),)"
         R"(('2024-03-01', 'c', 1, '{"100010030": 18446744073709551615}'),)"  // past 64 bits: left out, not -1
         R"(('2024-03-01', 'a', 2, '{"100010050": 50}'), ('2024-03-02', 'a', 1, '{"100010050": 60}'))");
  // No channel is set, so all channels add up: level 5 of type 1 gets 2 + 1 = 3. The 50 of server
  // 2 and the 60 of the next day stay out.
  forms::HeroLevelDistributedReq req{.Day = "2024-03-01", .StartLevel = 3, .EndLevel = 5, .ServerId = 1};
  auto hero = Dash.QueryRolesLog(req);
  gmdata::Roles.Set(roles);
  ASSERT_TRUE(std::holds_alternative<forms::HeroLevelDistributedRespData>(hero));
  EXPECT_EQ(boost::json::serialize(Json(std::get<forms::HeroLevelDistributedRespData>(hero))),
            R"({"heroName":["刀客","弓手"],"level":["3","4","5"],"data":[{"data":[1,0,3],"type":"bar","name":"刀客"},)"
            R"({"data":[4,0,0],"type":"bar","name":"弓手"}]})");
  // A reversed range is answered with nothing in it, not refused.
  req.StartLevel = 5;
  req.EndLevel = 3;
  auto empty = Dash.QueryRolesLog(req);
  EXPECT_EQ(boost::json::serialize(Json(std::get<forms::HeroLevelDistributedRespData>(empty))),
            R"({"heroName":null,"level":[],"data":[]})");
  // A walked range is refused, not built, beyond 10 000 levels.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The limit counts both ends: 1 to 10 000 passes, 0 to 10 000 is one too many. The widest range
  // has a length that does not fit in 64 bits and must still be refused, and a single level at the
  // maximum must end without stepping past it.
  for (auto [from, to, refused] : {std::tuple{std::int64_t{1}, std::int64_t{10'000}, false}, {0, 10'000, true},
                                   {1, kMax, true}, {-kMax - 1, kMax, true}, {kMax, kMax, false}}) {
    req.StartLevel = from;
    req.EndLevel = to;
    auto answer = Dash.QueryRolesLog(req);
    ASSERT_EQ(std::holds_alternative<Refusal>(answer), refused) << from << ".." << to;
    if (refused) {
      EXPECT_THAT(std::get<Refusal>(answer).msg, testing::HasSubstr("endLevel"));
    }
  }
  // The level range left over from the loop is an accepted one, so the refusal can only come from
  // the server.
  req.ServerId = 0;
  EXPECT_EQ(std::get<Refusal>(Dash.QueryRolesLog(req)).msg, "请选择一个有效的服务器");

  Sql(1, R"(INSERT INTO report_day_have_roles (date, channel_id, server_id, data) VALUES )"
         R"(('2024-03-01', 'a', 1, '{"1": 2, "2": 3, "15": 9}'), ('2024-03-01', 'b', 1, '{"1": 1}'),)"
         R"(('2024-03-02', 'a', 1, '{"2": 5}'), ('2024-03-02', 'a', 2, '{"2": 70}'), ('2024-03-03', 'a', 1, '{"1": 80}'))");
  // The end day is exclusive, so the 80 of 2024-03-03 is missing. Player1 is 2 + 1 = 3 on the
  // first day and has no entry for the second, so a list can be shorter than days and its
  // positions need not match. Key 15 is dropped because the answer has exactly 14 lists.
  auto map = Dash.QueryUserRolesMap("", "2024-03-01", "2024-03-03", 1);
  ASSERT_TRUE(std::holds_alternative<boost::json::value>(map));
  const auto& v = std::get<boost::json::value>(map);
  EXPECT_EQ(boost::json::serialize(v.at("days")), R"(["2024-03-01","2024-03-02"])");
  EXPECT_EQ(boost::json::serialize(v.at("info").at("player1")), "[3]");
  EXPECT_EQ(boost::json::serialize(v.at("info").at("player2")), "[3,5]");
  EXPECT_EQ(boost::json::serialize(v.at("info").at("player14")), "[]");
  EXPECT_EQ(v.at("info").as_object().size(), 14u);
  // A missing end day gives an answer with null days, not a refusal.
  auto no_end = Dash.QueryUserRolesMap("a", "2024-03-01", "", 1);
  EXPECT_TRUE(std::get<boost::json::value>(no_end).at("days").is_null());
  // This is valid JSON but not an object. Here one such row refuses the whole answer, whereas the
  // hero levels above skip a row they cannot read.
  Sql(1, "INSERT INTO report_day_have_roles (date, channel_id, server_id, data) VALUES ('2024-03-02', 'a', 1, '[1]')");
  EXPECT_TRUE(std::holds_alternative<Refusal>(Dash.QueryUserRolesMap("", "2024-03-01", "2024-03-03", 1)));
}

}  // namespace
}  // namespace plindor::service
