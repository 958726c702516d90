// The condition, goods and advertising dashboards on a real database: a small seed per report,
// its sums, filters and paging, the summary's workbook read back, and the raw advertising log
// counts with their windows and failures.
#include "plindor/service/dash/dash.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/xlsx_reader.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace plindor::service {
namespace {

using Clock = std::chrono::system_clock;

// A game database with the schema, one guide chapter log table and two channels, under a fixed
// time zone.
class AdsDashboards : public testsupport::GameDatabases {
 protected:
  void SetUp() override {
    GameDatabases::SetUp();
    // The schema goes in before the seeds. The chapter log table is made by a statement of its
    // own, and one test takes it away again.
    for (const std::string& ddl : schema::SchemaFor(query::kBackend)) Sql(1, ddl);
    Sql(1, model::ChapterLogTableSql("chapter_logs_0"));
    // The channel groups rest on these two rows. Where a report reads its filter as a group, "1"
    // takes types 1 and 4, so wx and dy, "2" takes wx alone and "3" takes dy alone; the other
    // channel ids used below belong to no group.
    Sql(1, "INSERT INTO channel (type, channel_id, name, updated_at, created_at) VALUES (1, 'wx', 'w', NOW(), NOW()), "
           "(4, 'dy', 'd', NOW(), NOW())");
  }
  // Formats a statement and runs it on game database 1. Values go in as they are, so text needs
  // its quotes in the format, and a finished statement has to be passed as the argument of "{}".
  template <class... A>
  void Run(fmt::format_string<A...> f, A&&... a) {
    Sql(1, fmt::format(f, std::forward<A>(a)...));
  }
  // The six counters of report_day_adv_basic, all v.
  void Adv(const char* date, int position, const char* channel, int server, int flag, int v) {
    // With one value in all six counters, any counter of a sum tells which rows went into it.
    Run("INSERT INTO report_day_adv_basic (date, position_id, channel_id, server_id, flag, name, show_times, "
        "click_times, reward_times, show_users, click_users, reward_users, created_at, updated_at) VALUES "
        "('{}', {}, '{}', {}, {}, '', {}, {}, {}, {}, {}, {}, 0, 0)",
        date, position, channel, server, flag, v, v, v, v, v, v);
  }
  // Goes through value_from, so a comparison covers field names, field order and nulls as clients
  // receive them.
  static std::string Json(const auto& v) { return boost::json::serialize(boost::json::value_from(v)); }

  // Holds the zone for the whole life of the fixture. Day boundaries and the idea of yesterday
  // depend on it.
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

// 2024-03-06 12:00 in +08:00, so that yesterday is 2024-03-05.
sDash OnMarch6() {
  // A fixed clock keeps the reports that default to yesterday independent of the day the test
  // runs.
  return sDash([] { return Clock::time_point(std::chrono::seconds(1709697600)); });
}

TEST_F(AdsDashboards, ConditionReportSumsADaysConditionsBesideTheGuideFigure) {
  auto dict = Dash.QueryAllEventItems();
  ASSERT_TRUE(dict) << dict.error().message;
  // An empty table answers an empty array, not null.
  EXPECT_EQ(boost::json::serialize(*dict), "[]");
  Run("INSERT INTO report_events (id, event_id, event_name, chapter_id, extra, room_id, difficulty) VALUES "
      "(7, 3, 'room', 1, 'x', 2, -1)");
  EXPECT_EQ(boost::json::serialize(*Dash.QueryAllEventItems()),
            R"([{"id":7,"event_id":3,"event_name":"room","chapter_id":1,"extra":"x","room_id":2,"difficulty":-1}])");

  // Writes d1 both as the one-day and as the thirty-day figure, so the two columns of a line must
  // always agree.
  auto event = [&](const char* date, const char* channel, int server, int condition, int flag, int count, int d1) {
    Run("INSERT INTO report_day_event_basic (date, channel_id, server_id, condition_id, name, count, active_1_day, "
        "active_2_day, active_3_day, active_4_day, active_5_day, active_6_day, active_7_day, active_14_day, "
        "active_30_day, created_at, updated_at, flag) VALUES ('{}', '{}', {}, {}, 'c{}', {}, {}, 0, 0, 0, 0, 0, 0, 0, "
        "{}, 0, 0, {})",
        date, channel, server, condition, condition, count, d1, d1, flag);
  };
  // With flag 0, 2024-03-05 sums these two conditions to a count of 7 and a one-day figure of 3.
  // The row with flag 1 adds 10 more, which gives 17 when the flag is -1.
  event("2024-03-05", "wx", 1, 7, 0, 3, 1);
  event("2024-03-05", "wx", 1, 8, 0, 4, 2);
  event("2024-03-05", "0", 2, 7, 1, 10, 0);
  event("2024-03-04", "dy", 1, 7, 0, 5, 0);
  // Two players created and through the guide on 03-05 (server 1); one carries the channel id "1".
  const std::int64_t day = 1709568000;
  // The guide figure is counted from these log rows and not from the condition table, so it
  // follows its own filters: 2 without a channel, 1 for the player with channel "1", and 0 for
  // server 2.
  Run("INSERT INTO chapter_logs_0 (user_id, server_id, event_id, chapter_id, room_id, user_created_at, event_at, "
      "event_at_ns) VALUES (10, 1, 11, 0, 0, {0}, {0}, 0), (11, 1, 11, 0, 0, {0}, {0}, 0)",
      day + 60);
  Run("INSERT INTO player_channel (playerid, channel_id) VALUES (10, '1')");

  struct Case {
    const char* channel;
    std::int64_t server;
    std::int32_t flag;
    const char* want;  // date:count:day_1:day_30:guide per line
  } cases[] = {
      {"", 0, 0, "2024-03-05:7:3:3:2 2024-03-04:5:0:0:0"},
      {"", 0, -1, "2024-03-05:17:3:3:2 2024-03-04:5:0:0:0"},
      {"1", 0, 0, "2024-03-05:7:3:3:1 2024-03-04:5:0:0:0"},  // the guide reads "1" as one channel id
      {"3", 0, 0, "2024-03-04:5:0:0:0"},
      {"0", 2, -1, "2024-03-05:10:0:0:0"},
      {"wx", 3, 0, ""},
  };
  for (const Case& c : cases) {
    forms::ConditionReportReq req;
    req.ChannelId = c.channel;
    req.ServerId = c.server;
    req.Flag = c.flag;
    auto page = Dash.QueryConditionReport(req);
    ASSERT_TRUE(page) << page.error().message;
    std::string got;
    for (const auto& l : page->Data)
      got += fmt::format("{}{}:{}:{}:{}:{}", got.empty() ? "" : " ", l.Date, l.NewCount, l.Day1Active, l.Day30Active,
                         l.GuideFinishedCount);
    EXPECT_EQ(got, c.want) << c.channel << " " << c.server << " " << c.flag;
    // No page size is set, so every matching day is on the page and the total equals the number of
    // lines.
    EXPECT_EQ(page->Total, static_cast<std::int64_t>(page->Data.size()));
  }
  // The id, condition and name of a line come from one row.
  auto page = Dash.QueryConditionReport({});
  ASSERT_TRUE(page);
  // The line sums conditions 7 and 8. Mixing the id of one row with the name of another would
  // describe a condition that doesn't exist.
  EXPECT_EQ(page->Data[0].ConditionId, 7);
  EXPECT_EQ(page->Data[0].Name, "c7");
  EXPECT_EQ(page->Data[0].ID, 1);
  forms::ConditionReportReq huge;
  // Cut to 32 bits this number would be 1 and quietly report server 1, so it has to be refused.
  huge.ServerId = (std::int64_t{1} << 32) + 1;  // not server 1
  EXPECT_FALSE(Dash.QueryConditionReport(huge));
  // Before the game made the guide chapter's table nobody finished the guide: the lines answer 0.
  Run("RENAME TABLE chapter_logs_0 TO chapter_logs_0_away");
  // The answer is kept while the table is put back, and only then checked. Only a missing table
  // counts as nobody having finished; the dropped column below is an error.
  auto fresh = Dash.QueryConditionReport({});
  Run("RENAME TABLE chapter_logs_0_away TO chapter_logs_0");
  ASSERT_TRUE(fresh) << fresh.error().message;
  ASSERT_EQ(fresh->Data.size(), 2u);
  EXPECT_EQ(fresh->Data[0].NewCount, 7u);
  EXPECT_EQ(fresh->Data[0].GuideFinishedCount, 0);
  // A guide count that can't be read fails the report instead of showing 0.
  Run("ALTER TABLE chapter_logs_0 DROP COLUMN user_created_at");
  EXPECT_FALSE(Dash.QueryConditionReport({}));
}

TEST_F(AdsDashboards, ConditionReportPagesByDay) {
  std::string rows;
  // One row a day, with the day of the month as its count, sent as a single INSERT; the comma goes
  // in front of each row but the first.
  for (int d = 1; d <= 25; ++d)
    rows += fmt::format("{}('2024-03-{:02}', '0', 1, 1, 'c', {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)", d > 1 ? "," : "",
                        d, d);
  Run("INSERT INTO report_day_event_basic (date, channel_id, server_id, condition_id, name, count, active_1_day, "
      "active_2_day, active_3_day, active_4_day, active_5_day, active_6_day, active_7_day, active_14_day, "
      "active_30_day, created_at, updated_at, flag) VALUES {}",
      rows);
  forms::ConditionReportReq req;
  req.Page = 3;
  req.PerPage = 10;
  auto last = Dash.QueryConditionReport(req);
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_EQ(last->Total, 25);
  // Pages run from the newest day, so the third page of ten skips 2024-03-25 to 2024-03-06 and
  // holds the five days left.
  ASSERT_EQ(last->Data.size(), 5u);
  EXPECT_EQ(last->Data.front().Date, "2024-03-05");
  EXPECT_EQ(last->Data.back().Date, "2024-03-01");
  req.PerPage = 0;  // no page size: every day
  EXPECT_EQ(Dash.QueryConditionReport(req)->Data.size(), 25u);
  // Page number times page size is far beyond 64 bits here. The offset must not wrap round to a
  // valid one; the answer is an empty page.
  req.Page = std::numeric_limits<std::int64_t>::max();
  req.PerPage = forms::kMaxPageSize;
  auto far = Dash.QueryConditionReport(req);
  ASSERT_TRUE(far) << far.error().message;
  EXPECT_TRUE(far->Data.empty());
  // The limit itself was accepted just above; one more is refused with a message instead of being
  // cut down to the limit.
  req.PerPage = forms::kMaxPageSize + 1;
  auto oversized = Dash.QueryConditionReport(req);
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error().message, "pageSize超出范围：一次最多10000条");
}

TEST_F(AdsDashboards, GoodsReportLabelsEachPositionOfTheDay) {
  // Every row has 2 success users and 1 in the other counters apart from the shows, so the last
  // figure of an expected line is 2 for each row summed into it.
  auto goods = [&](int position, const char* channel, int server, int shows) {
    Run("INSERT INTO report_day_goods_basic (date, position_id, channel_id, server_id, name, show_times, click_times, "
        "success_times, show_users, click_users, success_users, created_at, updated_at) VALUES "
        "('2024-03-05', {}, '{}', {}, '', {}, 1, 1, 1, 1, 2, 0, 0)",
        position, channel, server, shows);
  };
  // In the expected labels the last three digits are the goods id. Of 12005, the leading 1 gives
  // 礼包, the 2 after it gives 双倍获取 and 005 gives goods id 5; 7 has neither and reads as 充值 with id
  // 7.
  for (int p : {12005, 20123, 10007, 7, 32999}) goods(p, "wx", 1, 1);
  goods(12005, "dy", 2, 10);
  goods(40001, "other", 1, 1);
  Run("INSERT INTO report_day_goods_basic (date, position_id, channel_id, server_id, name, show_times, click_times, "
      "success_times, show_users, click_users, success_users, created_at, updated_at) VALUES "
      "('2024-03-04', 5, '0', 1, '', 1, 1, 1, 1, 1, 1, 0, 0)");
  sDash dash = OnMarch6();
  // Gathers the lines by position, so the order in which the report returns them is not checked.
  auto lines = [&](forms::GoodsReportReq req) {
    auto page = dash.QueryGoodsReport(std::move(req));
    EXPECT_TRUE(page) << page.error().message;
    std::map<std::int64_t, std::string> out;
    for (const auto& l : page->Data)
      out[l.PositionId] = fmt::format("{}|{}|{}|{}", l.Comment, l.GoodsId, l.ShowTimes, l.SuccessUsers);
    return out;
  };

  // Position 12005 joins the wx and dy rows: 1 and 10 shows make 11, and twice 2 success users
  // make 4.
  std::map<std::int64_t, std::string> want{
      {12005, "礼包,商品id(5),双倍获取|5|11|4"}, {20123, "充值,商品id(123)|123|1|2"}, {10007, "礼包,商品id(7)|7|1|2"},
      {7, "充值,商品id(7)|7|1|2"},              {32999, "充值,商品id(999),双倍获取|999|1|2"}, {40001, "充值,商品id(1)|1|1|2"}};
  EXPECT_EQ(lines({}), want);  // no day: yesterday
  forms::GoodsReportReq req;
  req.EndDay = "2024-01-01";  // not read
  req.Page = 1;
  // A page size of 1 still brings all six positions: the first page holds the whole day, and page
  // 2 below is empty.
  req.PerPage = 1;
  EXPECT_EQ(lines(req), want);
  // The group of wx alone. Position 40001 belongs to the channel "other" and disappears, and 12005
  // loses the 10 shows of dy.
  req.ChannelId = "2";
  want.erase(40001);
  want[12005] = "礼包,商品id(5),双倍获取|5|1|2";
  EXPECT_EQ(lines(req), want);
  req.ChannelId = "";
  req.ServerId = 2;
  EXPECT_EQ(lines(req), (std::map<std::int64_t, std::string>{{12005, "礼包,商品id(5),双倍获取|5|10|2"}}));
  req.ServerId = 0;
  req.Page = 2;
  req.PerPage = 10;
  EXPECT_TRUE(lines(req).empty());
  // Moves off the empty page 2, so that the next empty answer is due to the day alone.
  req.Page = 0;
  req.Day = "2024-03-03";
  EXPECT_TRUE(lines(req).empty());
}

TEST_F(AdsDashboards, AdvChartAndPositionReportReadTheChannelDifferently) {
  // The values are powers of two, so each sum names its rows: 7 can only be 1, 2 and 4, the three
  // channels at position 5 on this day.
  Adv("2024-03-01", 5, "wx", 1, 0, 1);
  Adv("2024-03-01", 5, "0", 1, 0, 2);
  Adv("2024-03-01", 5, "x9", 1, 1, 4);
  Adv("2024-03-02", 5, "wx", 2, 0, 8);
  Adv("2024-03-03", 5, "wx", 1, 0, 16);
  Adv("2024-03-01", 0, "wx", 1, 0, 32);
  Adv("2024-03-01", 6, "dy", 1, 0, 64);

  // Answers the days and their shows as one text. The default range runs from 2024-03-01 up to,
  // but not including, 2024-03-03.
  auto chart = [&](const char* channel, std::int64_t position, std::int64_t server, const char* end = "2024-03-03",
                   const char* day = "2024-03-01") {
    forms::QueryAdvEchartsReq req{.ChannelId = channel, .PositionId = position, .Day = day, .EndDay = end,
                                  .ServerId = server};
    auto a = Dash.QueryAdvEcharts(req);
    EXPECT_TRUE(a) << a.error().message;
    return boost::json::serialize(boost::json::value_from(a->Info.Days)) + " " +
           boost::json::serialize(boost::json::value_from(a->Info.ShowTimes));
  };
  EXPECT_EQ(chart("", 5, 0), R"(["2024-03-01","2024-03-02"] [7,8])");  // every flag, end day outside
  EXPECT_EQ(chart("1", 5, 0), R"(["2024-03-01","2024-03-02"] [5,8])");  // any channel but "0"
  EXPECT_EQ(chart("2", 5, 0), "[] []");                                 // "2" is one channel id here
  EXPECT_EQ(chart("", 5, 2), R"(["2024-03-02"] [8])");
  // Position 0 is a position like the others here and not a request for all of them.
  EXPECT_EQ(chart("", 0, 0), R"(["2024-03-01"] [32])");
  // Texts other than plain days are compared as the database compares them.
  EXPECT_EQ(chart("", 5, 0, "2024-03-03", "2024-03-01 00:00:00"), R"(["2024-03-01","2024-03-02"] [7,8])");
  // The end now falls within 2024-03-02, so that day, which begins at midnight, is still inside.
  EXPECT_EQ(chart("", 5, 0, "2024-03-02 12:00:00"), R"(["2024-03-01","2024-03-02"] [7,8])");
  EXPECT_EQ(chart("", 5, 0, "2023-03-01", "2022-01-01"), "[] []");
  // An equal start and end leave nothing in the range. In the whole answer the empty lists become
  // null, although a list serialized by itself, as in the chart helper, prints [].
  EXPECT_EQ(Json(*Dash.QueryAdvEcharts({.PositionId = 5, .Day = "2024-03-01", .EndDay = "2024-03-01"})),
            R"({"info":{"days":null,"PositionID":null,"ShowTimes":null,"RewardTimes":null,"ShowUsers":null,)"
            R"("RewardUsers":null,"ClickTimes":null,"ClickUsers":null}})");
  auto full = Dash.QueryAdvEcharts({.PositionId = 5, .Day = "2024-03-02", .EndDay = "2024-03-03"});
  // The lists run side by side, one entry per day in each, so the position is repeated for every
  // day.
  EXPECT_EQ(Json(full->Info), R"({"days":["2024-03-02"],"PositionID":[5],"ShowTimes":[8],"RewardTimes":[8],)"
                              R"("ShowUsers":[8],"RewardUsers":[8],"ClickTimes":[8],"ClickUsers":[8]})");

  // Reads one day and returns the shows by position together with the pager's total, because the
  // two do not follow the same filters.
  auto report = [&](const char* channel, std::int32_t flag, std::int64_t page = 1) {
    forms::AdvReportReq req{.ChannelId = channel, .Day = "2024-03-01", .Page = page, .PerPage = 1000, .Flag = flag};
    auto a = Dash.QueryAdvReport(req);
    EXPECT_TRUE(a) << a.error().message;
    std::map<std::int64_t, std::int64_t> shows;
    for (const auto& l : a->Data) shows[l.PositionId] = l.ShowTimes;
    return std::pair{shows, a->Total};
  };
  using Shows = std::map<std::int64_t, std::int64_t>;
  EXPECT_EQ(report("", 0), std::pair(Shows{{0, 32}, {5, 3}, {6, 64}}, std::int64_t{3}));
  EXPECT_EQ(report("1", 0), std::pair(Shows{{0, 32}, {5, 1}, {6, 64}}, std::int64_t{3}));  // types 1 and 4 only
  // The channel narrows the lines but not the total, which still counts three positions. The flag
  // does narrow it, as the case with flag 1 shows.
  EXPECT_EQ(report("3", 0), std::pair(Shows{{6, 64}}, std::int64_t{3}));
  EXPECT_EQ(report("", -1), std::pair(Shows{{0, 32}, {5, 7}, {6, 64}}, std::int64_t{3}));
  EXPECT_EQ(report("", 1), std::pair(Shows{{5, 4}}, std::int64_t{1}));
  EXPECT_EQ(report("", 0, 2), std::pair(Shows{}, std::int64_t{3}));
}

TEST_F(AdsDashboards, FirstAdFunnelPagesOverTheWholeTableAndTotalsEveryDate) {
  // The goto values are again powers of two, with equip_now ten times as large and a always 1, so
  // the sum of a counts the rows.
  auto funnel = [&](const char* date, const char* channel, int server, int go) {
    Run("INSERT INTO report_day_first_adv (date, channel_id, server_id, goto, a, b, c, waive, equip_now) VALUES "
        "('{}', '{}', {}, {}, 1, 0, 0, 0, {})",
        date, channel, server, go, go * 10);
  };
  funnel("2024-03-01", "wx", 1, 1);
  funnel("2024-03-01", "0", 1, 2);
  funnel("2024-03-02", "dy", 2, 4);
  funnel("2024-03-03", "x9", 1, 8);

  auto list = [&](const char* channel, std::int64_t page, std::int64_t size) {
    forms::FirstAdvReq req;
    req.ChannelId = channel;
    req.Page = page;
    req.PerPage = size;
    auto a = Dash.QueryFirstAdv(req);
    EXPECT_TRUE(a) << a.error().message;
    std::string got;
    for (const auto& l : a->Data) got += fmt::format("{}{}:{}:{}", got.empty() ? "" : " ", l.Date, l.Goto, l.EquipNow);
    return got + " /" + std::to_string(a->Total);
  };
  // 2024-03-01 has two rows, and their 1 and 2 become one line of 3.
  EXPECT_EQ(list("", 1, 10), "2024-03-03:8:80 2024-03-02:4:40 2024-03-01:3:30 /3");
  // Page 0 is read as the first page. The channel x9 is in no group, so 2024-03-03 is missing, and
  // 2024-03-01 keeps only the row of wx.
  EXPECT_EQ(list("1", 0, 10), "2024-03-02:4:40 2024-03-01:1:10 /3");  // the group; the pager still counts 3 dates
  EXPECT_EQ(list("", 2, 2), "2024-03-01:3:30 /3");
  // Without a page size this list is empty and even its total is 0, unlike the condition report,
  // which then returns every day.
  EXPECT_EQ(list("", 1, 0), " /0");

  auto total = [&](const char* channel, std::int64_t server) {
    forms::FirstAdvReq req;
    req.ChannelId = channel;
    req.ServerId = server;
    auto a = Dash.QueryFirstAdvStat(req);
    EXPECT_TRUE(a) << a.error().message;
    return fmt::format("{}/{}", a->Goto, a->A);
  };
  EXPECT_EQ(total("", 0), "15/4");
  // Everything but the 2 of channel "0" makes 13, x9 included, where the list above reads the same
  // "1" as the group of wx and dy.
  EXPECT_EQ(total("1", 0), "13/3");  // every channel but "0"
  EXPECT_EQ(total("2", 0), "0/0");   // a plain channel id here
  EXPECT_EQ(total("", 2), "4/1");
  // The total keeps the date's full time text, where the list shows the day alone.
  forms::FirstAdvReq second_server;
  second_server.ServerId = 2;
  EXPECT_EQ(Dash.QueryFirstAdvStat(second_server)->Date, "2024-03-02T00:00:00+08:00");
  second_server.ServerId = 9;  // no row
  // A sum over no rows still succeeds; its date is then an empty text.
  EXPECT_EQ(Dash.QueryFirstAdvStat(second_server)->Date, "");
}

TEST_F(AdsDashboards, AdvSummaryShowsThePlayerCountsAndExportsEveryDate) {
  // The array follows the column order: reward times and users, then new times and users, then old
  // times and users.
  auto summ = [&](const char* date, const char* channel, int flag, std::array<int, 6> v) {
    Run("INSERT INTO report_day_adv_summ (date, channel_id, server_id, flag, reward_times, reward_users, new_times, "
        "new_users, old_times, old_users) VALUES ('{}', '{}', 1, {}, {}, {}, {}, {}, {}, {})",
        date, channel, flag, v[0], v[1], v[2], v[3], v[4], v[5]);
  };
  summ("2024-03-02", "wx", 0, {10, 4, 3, 2, 7, 2});
  // This row has flag 1 and must stay out of the default report, where its 100 would stand out at
  // once. The 90s in the player counts below do the same job.
  summ("2024-03-02", "0", 1, {100, 50, 0, 0, 0, 0});
  summ("2024-03-01", "wx", 0, {5, 0, 0, 0, 5, 0});
  Run("INSERT INTO report_day_basic (date, channel_id, server_id, flag, new_count, valid_count, active_count, "
      "old_count, new_duration, valid_duration, active_duration, active_1_day, active_2_day, active_3_day, "
      "active_4_day, active_5_day, active_6_day, active_7_day, active_14_day, active_30_day, created_at, updated_at) "
      "VALUES ('2024-03-02', 'wx', 1, 0, 4, 0, 8, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), "
      "('2024-03-02', 'wx', 1, 1, 90, 0, 90, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");

  forms::AdvSummReq req;
  req.Page = 1;
  req.PerPage = 10;
  auto a = Dash.QueryAdvSumm(req);
  ASSERT_TRUE(a) << a.error().message;
  // The answer is either a page or a download, depending on IsExport. Taking the wrong one with
  // std::get throws and fails the test.
  const auto& page = std::get<forms::AdvSummRespData>(*a);
  // The keys 1 and 3 are row ids; row 2 is the one left out by its flag. 2024-03-01 has no player
  // counts, and its line shows them as 0 instead of being dropped.
  EXPECT_EQ(Json(page.Data),
            R"([{"key":1,"date":"2024-03-02","rewardTimes":10,"rewardUsers":4,"newTimes":3,"newUsers":2,"oldTimes":7,)"
            R"("oldUsers":2,"activeCount":8,"newCount":4,"oldCount":4},{"key":3,"date":"2024-03-01","rewardTimes":5,)"
            R"("rewardUsers":0,"newTimes":0,"newUsers":0,"oldTimes":5,"oldUsers":0,"activeCount":0,"newCount":0,)"
            R"("oldCount":0}])");
  EXPECT_EQ(page.Total, 2);
  req.ChannelId = "3";
  auto none = Dash.QueryAdvSumm(req);
  EXPECT_TRUE(std::get<forms::AdvSummRespData>(*none).Data.empty());
  EXPECT_EQ(std::get<forms::AdvSummRespData>(*none).Total, 2);  // the pager counts every date of the table

  req.ChannelId = "";
  req.IsExport = 1;
  auto exported = Dash.QueryAdvSumm(req);
  ASSERT_TRUE(exported) << exported.error().message;
  const auto& download = std::get<ExcelDownload>(*exported);
  // The fourteen digits are a time stamp and change with each run, so only their number is
  // checked.
  EXPECT_TRUE(std::regex_match(download.file_name, std::regex("广告综合统计导出[0-9]{14}\\.xlsx"))) << download.file_name;
  std::string error;
  auto book = testsupport::ReadXlsxFile(download.file.path(), &error);
  ASSERT_TRUE(book) << error;
  EXPECT_EQ(book->sheets, std::vector<std::string>{"Sheet1"});
  // Widths are compared with some slack, since the width stored in a workbook need not be exactly
  // the one that was set.
  EXPECT_NEAR(book->widths["Sheet1"]["A"], 15, 1);
  EXPECT_NEAR(book->widths["Sheet1"]["P"], 12, 1);
  // The ratios of the first date: D2 is 10 reward times over 4 users, F2 is 4 of 8 active players,
  // I2 is 3 over 2, K2 is 2 of 4 and N2 is 7 over 2. On 2024-03-01 the divisors are 0, and the
  // cells show 0 or "-". The empty A4 proves that only two dates were written.
  const std::pair<const char*, const char*> cells[] = {
      {"A1", "日期"},       {"P1", "老玩家覆盖率"}, {"A2", "2024-03-02"}, {"B2", "10"}, {"D2", "2.5"}, {"E2", "8"},
      {"F2", "50%"},        {"I2", "1.5"},          {"J2", "4"},          {"K2", "50%"}, {"N2", "3.5"}, {"O2", "4"},
      {"P2", "25%"},        {"A3", "2024-03-01"},   {"D3", "0"},          {"F3", "0"},   {"N3", "0"},   {"P3", "-"},
      {"A4", ""}};
  for (auto [ref, text] : cells) EXPECT_EQ(book->Text("Sheet1", ref), text) << ref;
  // Counts are stored as numbers that a spreadsheet can add up, while ratios are stored as text.
  EXPECT_TRUE(book->cells["Sheet1"]["B2"].is_number());
  EXPECT_TRUE(book->cells["Sheet1"]["D2"].is_string());

  req.ChannelId = "3";
  auto empty = Dash.QueryAdvSumm(req);
  auto header_only = testsupport::ReadXlsxFile(std::get<ExcelDownload>(*empty).file.path(), &error);
  ASSERT_TRUE(header_only) << error;
  // An export without matching dates is still a valid workbook, with the header row alone.
  EXPECT_EQ(header_only->Text("Sheet1", "A1"), "日期");
  EXPECT_EQ(header_only->Text("Sheet1", "A2"), "");

  // Player counts that can't be read, or a channel group whose channels can't be, fail the page
  // and the workbook with the database's error; a day without counts (2024-03-01) still shows 0.
  struct Away {
    const char* away;
    const char* back;
    const char* channel;
  } aways[] = {
      {"ALTER TABLE report_day_basic RENAME COLUMN active_count TO active_away",
       "ALTER TABLE report_day_basic RENAME COLUMN active_away TO active_count", ""},
      {"ALTER TABLE channel RENAME COLUMN type TO type_away", "ALTER TABLE channel RENAME COLUMN type_away TO type", "2"},
  };
  // Renaming a column makes exactly one of the reads fail, and 1054 is the server's error for an
  // unknown column. The channel case needs a group as its filter, or the channel table would not
  // be read.
  for (const Away& a : aways) {
    req.ChannelId = a.channel;
    Run("{}", a.away);
    // The page and the workbook must both fail; an export with zeros in place of the counts would
    // look like real figures.
    for (int exporting : {0, 1}) {
      req.IsExport = exporting;
      auto failed = Dash.QueryAdvSumm(req);
      ASSERT_FALSE(failed) << a.away << " export " << exporting;
      EXPECT_EQ(failed.error().code, 1054) << failed.error().message;
    }
    // Gives the column its name back, so the next case fails through its own change only.
    Run("{}", a.back);
  }
}

TEST_F(AdsDashboards, AdvDetailsCountTheLogByRegistrationWindowAndChannel) {
  const std::int64_t d = 1709568000;  // 2024-03-05 00:00 +08:00
  // Every log row carries channel id '0', so the channel cases below can only pick players through
  // player_channel.
  auto log = [&](int user, int server, int position, int event, std::int64_t at, std::int64_t created) {
    Run("INSERT INTO advertisement_logs (user_id, server_id, position_id, chapter_id, event_id, event_at, "
        "user_created_at, extra, flag, channel_id) VALUES ({}, {}, {}, 0, {}, {}, {}, '', 0, '0')",
        user, server, position, event, at, created);
  };
  // Player 1 registered on the day itself. The expected lines take event 1 as a show, 2 as a click
  // and 4 as a reward, so position 3 comes to 2/1/1.
  log(1, 1, 3, 1, d + 10, d + 100);
  log(1, 1, 3, 1, d + 11, d + 100);
  log(1, 1, 3, 2, d + 12, d + 100);
  log(1, 1, 3, 4, d + 13, d + 100);
  log(1, 1, 3, 3, d + 14, d + 100);          // not a show, click or reward
  log(1, 1, 3, 1, d + 86400 + 1, d + 100);   // the next day
  log(2, 1, 3, 1, d + 20, d - 3 * 86400 + 5);  // registered three days before
  // Position 9 must get no line at all, while position 8, which was clicked but never shown, keeps
  // a line with 0 shows.
  log(3, 1, 9, 3, d + 20, d + 200);          // a position with other events only
  log(4, 2, 4, 1, d + 30, d + 300);
  for (int i = 0; i < 4; ++i) log(1, 1, 5, 1, d + 40 + i, d + 100);
  log(1, 1, 8, 2, d + 50, d + 100);
  // Player 1 has two rows of the same channel; player 4 none.
  Run("INSERT INTO player_channel (playerid, channel_id) VALUES (1, 'wx'), (1, 'wx'), (2, 'dy')");

  // Each line reads id, position, shows/clicks/rewards and the number of players shown the
  // advertisement.
  auto details = [&](const char* days, const char* channel = "", std::int64_t server = 0,
                     const char* day = "2024-03-05") {
    auto a = Dash.QueryAdvDetailsReq({.ChannelId = channel, .Day = day, .Days = days, .ServerId = server});
    EXPECT_TRUE(a) << a.error().message;
    std::string got;
    for (const auto& l : a->Data)
      got += fmt::format("{}{}:{}:{}/{}/{}:{}", got.empty() ? "" : " ", l.ID, l.PositionId, l.ShowTimes, l.ClickTimes,
                         l.RewardTimes, l.ShowUsers);
    return got;
  };
  // Without a window only players registered on that day count, so player 2's show at position 3
  // is left out.
  EXPECT_EQ(details(""), "0:3:2/1/1:1 1:4:1/0/0:1 2:5:4/0/0:1 3:8:0/1/0:0");
  EXPECT_EQ(details("0_0"), details(""));
  EXPECT_EQ(details("3"), "0:3:1/0/0:1");
  // The window runs from the earlier bound to the later one, counted in days before the report's
  // day. Player 2, at three days, lies between 7 and 1; turned round to 1_7 it contains nobody.
  EXPECT_EQ(details("7_1"), "0:3:1/0/0:1");
  EXPECT_EQ(details("1_7"), "");
  // A window that isn't a number is read as none, whereas the number too large for 64 bits further
  // down is an error.
  EXPECT_EQ(details("x"), details(""));
  EXPECT_EQ(details("", "wx"), "0:3:2/1/1:1 1:5:4/0/0:1 2:8:0/1/0:0");  // player 1 once
  // The window 7_0 admits players 1 and 2 alike, and the channel group of dy then leaves player 2.
  EXPECT_EQ(details("7_0", "3"), "0:3:1/0/0:1");
  EXPECT_EQ(details("", "", 2), "0:4:1/0/0:1");
  // A day that can't be read as a date gives an empty list and not an error.
  EXPECT_EQ(details("", "", 0, "no day"), "");
  EXPECT_FALSE(Dash.QueryAdvDetailsReq({.Day = "2024-03-05", .Days = "99999999999999999999"}));

  forms::AdvUserDetailsReq user{.UserId = 1};
  auto all = Dash.QueryAdvUserDetails(user);
  ASSERT_TRUE(all) << all.error().message;
  // One player's whole history, with the most shown position first. Position 3 has 3 shows here
  // because the one from the next day is included, and the keys start at 1.
  EXPECT_EQ(Json(all->Data), R"([{"key":1,"position_id":5,"show_times":4,"click_times":0,"reward_times":0},)"
                             R"({"key":2,"position_id":3,"show_times":3,"click_times":1,"reward_times":1},)"
                             R"({"key":3,"position_id":8,"show_times":0,"click_times":1,"reward_times":0}])");
  // The picker's times are in milliseconds and the log's in seconds. This window covers the rest
  // of the day and ends on its last second, so the show at 86401 seconds after midnight falls
  // outside and position 3 goes back to 2.
  user.EventAt = std::vector<std::int64_t>{d * 1000 + 999, (d + 86399) * 1000 + 999};
  // Check returns the error, if there is one, so false means the request is valid.
  ASSERT_FALSE(user.Check());
  auto window = Dash.QueryAdvUserDetails(user);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->Data.at(1).ShowTimes, 2);
  EXPECT_EQ(window->Total, 3);
  // A single end is not a range, and it is refused instead of being taken as open on one side.
  forms::AdvUserDetailsReq one{.UserId = 1, .EventAt = std::vector<std::int64_t>{5}};
  EXPECT_EQ(one.Check()->message, "时间必须选择一个区间或者留空");

  // A failed read is answered, not dropped.
  Run("DROP TABLE advertisement_logs");
  EXPECT_FALSE(Dash.QueryAdvDetailsReq({.Day = "2024-03-05"}));
  EXPECT_FALSE(Dash.QueryAdvUserDetails(user));
}

}  // namespace
}  // namespace plindor::service
