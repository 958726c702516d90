// The player dashboard routes on the real binary: the live panel and console, the level
// distribution, the daily basic report's page rule and its download, the retention series and
// the hero and owned-roles refusals, and the funnel, chapter, death and condition routes.
#include "plindor/schema/model/chapter_log_table.hpp"
#include "tests/server/admin_backend.hpp"
#include "tests/support/xlsx_reader.hpp"

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <regex>

namespace admintest {
namespace {

// Runs the routes over two databases: the back end's own, filled through BackendSql, and a
// temporary game database. The fixture fills the game database and puts its address into the back
// end's settings before a test calls Start(). The tests then log in as admin and compare whole
// JSON texts or single fields with the seeded rows. The first test also renames tables and a
// column while the process runs, and puts each name back after one request so that the later
// checks find the schema intact.
class DashRoutes : public AdminBackend {
 protected:
  // game_ is a member, so the temporary database already exists when this body runs.
  DashRoutes() {
    auto h = orm::Open(game_.dsn());
    EXPECT_TRUE(h);
    for (const std::string& ddl : schema::SchemaFor(query::kGame)) EXPECT_TRUE(orm::DB(*h).Exec(ddl));
    // Both players are level 3, but one was created on a fixed past date and the other just now.
    // The console's time windows and the level report's date range therefore each pick out one of
    // them.
    EXPECT_TRUE(orm::DB(*h).Exec("INSERT INTO player_attr (playerid, level, create_time) VALUES "
                                 "(1, 3, '2024-03-02 00:00:00'), (2, 3, NOW())"));
    // Both settings name the same database, so a row is visible at once whichever connection a
    // route reads through.
    backend.Set("MYSQL_MORVA_DSN", game_.dsn());
    backend.Set("MYSQL_MORVA_SLAVE_DSN", game_.dsn());
  }
  testsupport::TempDatabase game_{"e2e_game"};
};

TEST_F(DashRoutes, PanelConsoleAndLevels) {
  Start();
  const std::string root = Auth(TokenOf("admin"));
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/dash/basicInfo?server_id=0", {root})),
            R"({"code":1,"msg":"请选择一个有效的服务器"})");
  // A value that does not read is refused, naming its key; an empty one keeps the default.
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/dash/basicInfo?server_id=1&flag=x", {root})),
            R"({"code":1,"msg":"参数\"flag\"不是32位整数"})");
  auto panel = Call("GET", "/api/dash/basicInfo?server_id=1&flag=", {root});
  ASSERT_EQ(Code(panel), 0) << panel;
  EXPECT_EQ(Msg(panel), "");
  EXPECT_EQ(panel.at("data").as_array().size(), 5u);
  EXPECT_EQ(panel.at("data").at(0).at("name").as_string(), "当前在线人数");

  auto console = Call("GET", "/api/dash/console", {root});
  ASSERT_EQ(Code(console), 0) << console;
  // Two players in total. The one created in 2024 is outside the day, week and month windows, so
  // each of those counts 1.
  EXPECT_EQ(boost::json::serialize(console.at("data")), R"({"TotalUser":2,"Today":1,"Week":1,"Moon":1})");

  // A counter that can't be read is answered as the error with the database's message, never as
  // zeros under code 0.
  BackendSql("RENAME TABLE online_nums_logs TO online_nums_away");
  // The answer is kept and the table renamed back before anything is checked, so the requests that
  // follow see the normal schema.
  auto failed_panel = Call("GET", "/api/dash/basicInfo?server_id=1", {root});
  BackendSql("RENAME TABLE online_nums_away TO online_nums_logs");
  EXPECT_EQ(Code(failed_panel), 1) << failed_panel;
  EXPECT_NE(Msg(failed_panel).find("online_nums_logs"), std::string::npos) << failed_panel;
  // Gives the summary page a row, so the failure below comes from the missing column and not from
  // an empty report.
  BackendSql("INSERT INTO report_day_adv_summ (date, channel_id, server_id, flag, reward_times, reward_users, "
             "new_times, new_users, old_times, old_users) VALUES ('2024-03-02', '0', 1, 0, 1, 1, 0, 0, 1, 1)");
  // The summary also reads report_day_basic. Renaming one of its columns breaks that second query
  // while the summary's own table stays whole.
  BackendSql("ALTER TABLE report_day_basic RENAME COLUMN active_count TO active_away");
  auto failed_summ = Call("GET", "/api/dash/advSumm?page=1&pageSize=10", {root});
  BackendSql("ALTER TABLE report_day_basic RENAME COLUMN active_away TO active_count");
  EXPECT_EQ(Code(failed_summ), 1) << failed_summ;
  EXPECT_NE(Msg(failed_summ).find("active_count"), std::string::npos) << failed_summ;
  {
    // player_attr lives in the game database, which BackendSql does not reach, so this step opens
    // its own handle.
    auto h = orm::Open(game_.dsn());
    ASSERT_TRUE(h);
    ASSERT_TRUE(orm::DB(*h).Exec("RENAME TABLE player_attr TO player_attr_away"));
    auto failed_console = Call("GET", "/api/dash/console", {root});
    ASSERT_TRUE(orm::DB(*h).Exec("RENAME TABLE player_attr_away TO player_attr"));
    // The console reports a failed read as 40001, where the two routes above answer 1.
    EXPECT_EQ(Code(failed_console), 40001) << failed_console;
    EXPECT_NE(Msg(failed_console).find("player_attr"), std::string::npos) << failed_console;
  }

  EXPECT_EQ(Msg(Call("GET", "/api/dash/gradeDistribution?server_id=1&channel_id=2", {root})),
            "当前数据仅支持筛选全部渠道或指定子渠道！");
  // The range holds the creation date of the player from 2024 and leaves out the one created just
  // now.
  auto levels = Call("GET", "/api/dash/gradeDistribution?server_id=1&day=2024-03-01&endDay=2024-03-05", {root});
  ASSERT_EQ(Code(levels), 0) << levels;
  EXPECT_EQ(Msg(levels), "OK");
  // Position 2 in the list is level 3, since the index counts from 1. Its sum is 1 although both
  // players are level 3, because the date range drops one.
  EXPECT_EQ(boost::json::serialize(levels.at("data").at("list").at(2)), R"({"level":"3级","sum":1,"index":3})");
  EXPECT_EQ(levels.at("data").at("pageCount").as_int64(), 0);

  // A server id of 0 and a missing one get the same refusal.
  EXPECT_EQ(Msg(Call("GET", "/api/dash/heroLevelDistribution?server_id=0", {root})), "请选择一个有效的服务器");
  EXPECT_EQ(Msg(Call("GET", "/api/dash/usersMap", {root})), "请选择一个有效的服务器");
  auto roles = Call("GET", "/api/dash/usersMap?server_id=1&day=2024-03-01&endDay=2024-03-02", {root});
  EXPECT_EQ(Code(roles), 0) << roles;
}

TEST_F(DashRoutes, BasicReportPagesInTensAndDownloads) {
  std::string rows;
  // new_count is 3 on odd days and 1 on even days, while active_1_day is 1 throughout. Next-day
  // retention is thus 1/3 on odd days and 1/1 on even ones.
  for (int d = 1; d <= 25; ++d) {
    rows += fmt::format("{}('2024-03-{:02}', '0', 1, 0, {}, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
                        rows.empty() ? "" : ",", d, d % 2 ? 3 : 1);
  }
  BackendSql("INSERT INTO report_day_basic (date, channel_id, server_id, flag, new_count, valid_count, active_count, "
             "old_count, new_duration, valid_duration, active_duration, active_1_day, active_2_day, active_3_day, "
             "active_4_day, active_5_day, active_6_day, active_7_day, active_14_day, active_30_day, created_at, "
             "updated_at) VALUES " + rows);
  Start();
  const std::string root = Auth(TokenOf("admin"));
  // The page size of 3 sets which rows are shown, but not the page count. Dates run newest first,
  // so page 2 skips the 25th, 24th and 23rd and starts at the 22nd, while pageCount is 25 / 10 =
  // 2.
  auto page = Call("GET", "/api/dash/basicReport?page=2&pageSize=3", {root});
  ASSERT_EQ(Code(page), 0) << page;
  EXPECT_EQ(page.at("data").at("page").as_int64(), 2);
  EXPECT_EQ(page.at("data").at("pageSize").as_int64(), 3);
  EXPECT_EQ(page.at("data").at("pageCount").as_int64(), 2);  // 25 days
  EXPECT_EQ(page.at("data").at("list").at(0).at("date").as_string(), "2024-03-22");
  // Server 9 has no rows. The list is then null, not an empty array.
  auto none = Call("GET", "/api/dash/basicReport?server_id=9", {root});
  EXPECT_EQ(none.at("data").at("pageCount").as_int64(), 0);
  EXPECT_TRUE(none.at("data").at("list").is_null());

  // Without page parameters the export holds all 25 days: row 1 has the headings, row 2 the 25th
  // and row 26 the 1st.
  auto download = testsupport::Request(backend.port(), "GET", "/api/dash/basicReport?is_export=1", {root}, "");
  ASSERT_TRUE(download);
  std::string disposition, type;
  for (const auto& [k, v] : download->headers) {
    if (k == "Content-Disposition" || k == "content-disposition") disposition = v;
    if (k == "Content-Type" || k == "content-type") type = v;
  }
  EXPECT_EQ(type, "application/vnd.ms-excel");
  EXPECT_TRUE(std::regex_match(disposition, std::regex("attachment;filename=日统计导出[0-9]{14}\\.xlsx"))) << disposition;
  std::string error;
  auto book = testsupport::ReadXlsxBytes(download->body, &error);
  ASSERT_TRUE(book) << error;
  EXPECT_EQ(book->Text("Sheet1", "A2"), "2024-03-25");
  // March 25 is odd, so 1 of 3 gives 33.33%. March 24 in the next row is even, so 1 of 1 gives
  // 100%, written without decimals.
  EXPECT_EQ(book->Text("Sheet1", "M2"), "33.33%");
  EXPECT_EQ(book->Text("Sheet1", "M3"), "100%");
  EXPECT_EQ(book->Text("Sheet1", "A26"), "2024-03-01");

  auto retention = Call("GET", "/api/dash/basicRetention?day=2024-03-01&endDay=2024-03-03", {root});
  ASSERT_EQ(Code(retention), 0) << retention;
  // Days run oldest first here: March 1 gives 33.3 and March 2 gives 100. March 3 adds no value
  // although it is the end day. This route keeps one decimal, where the download keeps two.
  EXPECT_EQ(boost::json::serialize(retention.at("data").at("info").at("AvgActive1Day")), R"(["33.3","100"])");
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/dash/basicRetention?server_id=x", {root})).substr(0, 9),
            R"({"code":1)");
}

TEST_F(DashRoutes, FunnelChapterDeathAndConditionRoutesAnswerTheirEmptyForms) {
  // Only chapter 0 gets a log table. The userChapterLog request for chapter 0 reads it, and the
  // one for chapter 424242 finds none.
  BackendSql(plindor::model::ChapterLogTableSql("chapter_logs_0"));
  Start();
  const std::string root = Auth(TokenOf("admin"));
  // Comparing the serialized text also pins the key order and tells a null list from an empty one.
  auto get = [&](const std::string& path) { return boost::json::serialize(Call("GET", path, {root})); };
  // A design folder without chapter.json: no design chapters.
  EXPECT_EQ(get("/api/dash/chapters"), R"({"code":0,"data":"null"})");
  // An empty death report answers [] and echoes the paging values, while the login funnel below
  // answers null and zeros.
  EXPECT_EQ(get("/api/dash/dieLog?page=1&pageSize=10&day=2024-03-01&endDay=2024-03-02"),
            R"({"code":0,"data":{"page":1,"pageSize":10,"pageCount":0,"list":[]},"msg":"OK"})");
  EXPECT_EQ(Code(Call("GET", "/api/dash/dieLog?page=x", {root})), 40001);
  EXPECT_EQ(get("/api/dash/loginlog?day=2024-03-01"),
            R"({"code":0,"data":{"page":0,"pageSize":0,"pageCount":0,"list":null},"msg":"OK"})");
  // The day is required here: the same request with a day succeeds just above.
  EXPECT_EQ(Code(Call("GET", "/api/dash/loginlog", {root})), 1);
  // An unreadable server is refused rather than read as every server.
  EXPECT_EQ(get("/api/dash/conditionUsers?day=2024-03-01&server_id=x"),
            R"({"code":1,"msg":"参数\"server_id\"不是64位整数"})");
  // 99999999999 is a readable number but larger than 2147483647, so the message speaks of the
  // range and not of a malformed integer.
  EXPECT_EQ(get("/api/dash/loginlog?day=2024-03-01&eventId=99999999999"),
            R"({"code":1,"msg":"参数\"eventId\"超出32位整数的范围"})");
  EXPECT_EQ(get("/api/dash/chapterPass?endDay=2030-01-01"),
            R"({"code":0,"data":{"page":0,"pageSize":0,"pageCount":0,"list":null},"msg":"OK"})");
  // Chapter 0 and difficulty 0 are real values here, not signs that the filter is absent.
  EXPECT_EQ(get("/api/dash/userChapterLog?day=2024-03-01&chapter_id=0&difficulty=0"),
            R"({"code":0,"data":{"page":0,"pageSize":0,"pageCount":0,"list":[]},"msg":"OK"})");
  EXPECT_EQ(Code(Call("GET", "/api/dash/userChapterLog?day=2024-03-01&chapter_id=x", {root})), 1);
  // A chapter whose table the game has not made yet has no rooms.
  EXPECT_EQ(get("/api/dash/userChapterLog?day=2024-03-01&chapter_id=424242"),
            R"({"code":0,"data":{"page":0,"pageSize":0,"pageCount":0,"list":[]},"msg":"OK"})");
}

}  // namespace
}  // namespace admintest
