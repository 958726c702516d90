// The treasure chest and disconnect days on a real database: windows, server and channel
// filters, the sums of a date and the empty answer.
#include "plindor/service/features/feature_reports.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/zone.hpp"

#include "plindor/platform/json/write.hpp"
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace plindor::service {
namespace {

using ReportsClock = std::chrono::system_clock;

// Statements go to config::DB(), the service's own connection, and the boss tests also reach the
// game database of server 1 through config::GDB(1).
class FeatureReportsDb : public testsupport::GameAndBackendDatabases {
 protected:
  // Only 'dy' gets a channel row, with type 4, so the group filter "3" selects 'dy' and leaves out
  // the rows stored under '0'.
  void SetUp() override {
    GameAndBackendDatabases::SetUp();
    Run("INSERT INTO channel (type, channel_id, name, updated_at, created_at) VALUES (4, 'dy', 'd', NOW(), NOW())");
  }
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
  // test is marked failed but carries on with its next statement.
  template <class... A>
  void Run(fmt::format_string<A...> f, A&&... a) {
    auto r = orm::DB(config::DB()).Exec(fmt::format(f, std::forward<A>(a)...));
    ASSERT_TRUE(r) << r.error().message;
  }
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

// 2024-03-08 12:00 in +08:00: seven days ago is 03-01.
const sFeatureReports OnMarch8([] { return ReportsClock::time_point(std::chrono::seconds(1709870400)); });

// Without dates the window runs from seven days ago up to, but not including, today. Of the five
// rows, 2024-02-29 and 2024-03-08 fall outside, which leaves three. Rows of one date are not
// summed here, so 2024-03-05 appears twice.
TEST_F(FeatureReportsDb, TreasureChestDaysOfTheWindowNewestFirst) {
  // The four counters are v to v + 3, so no two columns of a row are equal and a swapped pair
  // would show in the output.
  auto chest = [&](const char* date, int server, int v) {
    Run("INSERT INTO report_day_treasure_chest (date, server_id, player_count_huangjin, player_count_baiyin, "
        "open_count_huangjin, open_count_baiyin) VALUES ('{}', {}, {}, {}, {}, {})",
        date, server, v, v + 1, v + 2, v + 3);
  };
  chest("2024-02-29", 1, 1);  // before the default window
  chest("2024-03-01", 1, 2);
  chest("2024-03-05", 1, 3);
  chest("2024-03-05", 3, 4);
  chest("2024-03-08", 1, 5);  // today: the excluded end

  auto all = OnMarch8.QueryTreasureChestList({});
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].Date, "2024-03-05");
  EXPECT_EQ((*all)[2].Date, "2024-03-01");
  // The id is 2 because this was the second row inserted, so adding a chest row above it would
  // change the expected text.
  EXPECT_EQ(json::Serialize(orm::ToJson((*all)[2])),
            R"({"id":2,"date":"2024-03-01","server_id":1,"player_count_huangjin":2,"player_count_baiyin":3,)"
            R"("open_count_huangjin":4,"open_count_baiyin":5})");

  // Page 7 at one line a page would be empty if paging were applied. Server 3 has a single row,
  // with v = 4, so its last counter is 4 + 3 = 7.
  forms::TreasureChestReportReq one{.Day = "2024-02-01", .EndDay = "2024-03-09", .Page = 7, .PerPage = 1,
                                    .ServerId = 3};
  auto three = OnMarch8.QueryTreasureChestList(one);
  ASSERT_TRUE(three);
  ASSERT_EQ(three->size(), 1u);
  EXPECT_EQ((*three)[0].OpenCountBaiyin, 7);

  // The end day is excluded, so equal dates select nothing even though rows exist on that day. The
  // answer is an empty list and not null.
  auto none = OnMarch8.QueryTreasureChestList({.Day = "2024-03-05", .EndDay = "2024-03-05"});
  ASSERT_TRUE(none);
  EXPECT_EQ(json::Serialize(orm::ToJson(*none)), "[]");
  // A server id of 2^40 is refused with an error, not answered with an empty list.
  EXPECT_FALSE(OnMarch8.QueryTreasureChestList({.ServerId = std::int64_t{1} << 40}));
}

// Unlike the chest window, the end day counts here, so a request with the same first and last day
// returns that day.
TEST_F(FeatureReportsDb, DisconnectDaysSumTheirRowsWithBothEndsIncluded) {
  // Placeholder {3} fills every counter except the last, which gets ten times as much. A sum that
  // misses the final column, or reads a neighbour for it, therefore can't match.
  auto dis = [&](const char* date, const char* channel, int server, int v) {
    Run("INSERT INTO report_day_disconnect (date, channel_id, server_id, dis_count, dis_users, re_count, re_users, "
        "new_dis_count, new_dis_users, new_re_count, new_re_users, mobile_dis_count, mobile_dis_users, "
        "mobile_re_count, mobile_re_users, wifi_dis_count, wifi_dis_users, wifi_re_count, wifi_re_users) VALUES "
        "('{0}', '{1}', {2}, {3}, {3}, {3}, {3}, {3}, {3}, {3}, {3}, {3}, {3}, {3}, {3}, {3}, {3}, {3}, {4})",
        date, channel, server, v, v * 10);
  };
  dis("2024-03-01", "dy", 1, 1);
  dis("2024-03-01", "0", 2, 2);
  dis("2024-03-03", "dy", 2, 4);
  dis("2024-03-04", "0", 1, 8);  // past the end

  struct Case {
    const char* channel;
    std::int64_t server;
    std::vector<std::pair<std::string, std::int64_t>> days;  // date, summed dis_count
  };
  // 2024-03-01 holds 1 for 'dy' and 2 for '0', so it sums to 3 unfiltered, 1 for group "3" and 2
  // for channel "0". A negative server behaves like 0 and means every server.
  for (const Case& c : std::vector<Case>{
           {"", 0, {{"2024-03-03", 4}, {"2024-03-01", 3}}},
           {"3", 0, {{"2024-03-03", 4}, {"2024-03-01", 1}}},
           {"0", 0, {{"2024-03-01", 2}}},
           {"", 1, {{"2024-03-01", 1}}},
           {"", -5, {{"2024-03-03", 4}, {"2024-03-01", 3}}},
       }) {
    forms::DisconnectListReq req;
    req.ChannelId = c.channel;
    req.ServerId = c.server;
    req.Day = "2024-03-01";
    req.EndDay = "2024-03-03";
    auto got = FeatureReports.QueryDisconnectList(req);
    ASSERT_TRUE(got) << got.error().message;
    std::vector<std::pair<std::string, std::int64_t>> days;
    for (const auto& r : got->rows) days.emplace_back(r.Date, r.DisCount);
    EXPECT_EQ(days, c.days) << c.channel << " " << c.server;
    // The total counts dates after summing, not stored rows: the unfiltered case reads three rows
    // and answers 2.
    EXPECT_EQ(got->total, static_cast<std::int64_t>(c.days.size()));
  }
  forms::DisconnectListReq both;
  both.Day = "2024-03-01";
  both.EndDay = "2024-03-01";
  auto first = FeatureReports.QueryDisconnectList(both);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->rows.size(), 1u);
  EXPECT_EQ(first->rows[0].WifiReUsers, 30);  // 10 + 20, the last counter summed too

  forms::DisconnectListReq empty;  // the dates are not defaulted: nothing matches
  auto none = FeatureReports.QueryDisconnectList(empty);
  ASSERT_TRUE(none);
  EXPECT_EQ(json::Serialize(orm::ToJson(none->rows)), "[]");
  EXPECT_EQ(none->total, 0);
}

// Calls the merge directly on rows built in memory, so no database is needed. An unreadable
// exchange loses only its own entries: the last case keeps {"3":4}, yet all three rows still count
// their players, 2 * 3 = 6.
TEST(BossMerge, ExchangesMergeKeyByKeyPerDate) {
  struct Case {
    std::vector<std::string> exchanges;  // one row each, all of one date
    const char* merged;
  };
  for (const Case& c : std::vector<Case>{
           {{R"({"1":2})", R"({"1":3,"2":1})"}, R"({"1":5,"2":1})"},
           {{"", ""}, "{}"},
           {{"null", R"({"10":1,"9":2})"}, R"({"10":1,"9":2})"},   // text order of the keys
           {{R"([1,2])", R"({"x":1})", R"({"3":4})"}, R"({"3":4})"},  // unreadable rows are left out
       }) {
    std::vector<model::ReportDayBoss> rows;
    for (const std::string& e : c.exchanges) rows.push_back({.Date = "2024-03-05", .PlayerCount = 2, .ExchangeData = e});
    auto days = MergeBossDays(rows);
    ASSERT_TRUE(days) << days.error().message;
    ASSERT_EQ(days->size(), 1u);
    EXPECT_EQ(ExchangeText((*days)[0].exchange), c.merged) << c.exchanges[0];
    EXPECT_EQ((*days)[0].players, 2 * static_cast<std::int64_t>(c.exchanges.size()));
  }
}

// Two rows of one date whose figures pass what a column holds: the sum is answered whole, or the
// report fails when the answer's 64 bits cannot hold it.
TEST_F(FeatureReportsDb, BossSumsBeyondAColumnAreExactOrRefused) {
  struct Case {
    const char* name;
    const char* set;    // the columns of both rows
    const char* key;    // an info series
    const char* shown;  // its list, or empty: refused
  };
  // Awards sum to 4294967294 over 4 players, 1073741823.5 each, or 107374182350 in hundredths.
  // Each minute mix sums to 2^62, which fits, but the two together reach 2^63, one more than a
  // signed 64-bit figure holds. The revives fit as a sum but not as an average in hundredths.
  const Case cases[] = {
      {"repels past 2^31", "repel_count = 2147483647", "repelCount", "[4294967294]"},
      {"awards past 2^31", "award_count = 2147483647, player_count = 2", "avgAwardCount", "[107374182350]"},
      {"challenges past 2^63", "challenge_count = 9223372036854775807", "challengeCount", ""},
      {"exchanges past 2^63", "exchange_data = '{\"1\":9223372036854775807}'", "exchangeData", ""},
      {"minute mixes together past 2^63", "minute_mix1 = 2305843009213693952, minute_mix2 = 2305843009213693952",
       "minuteMix1Count", ""},
      {"an average past 2^63", "revive_count = 4611686018427387903", "avgReviveCount", ""},
  };
  for (const Case& c : cases) {
    Run("DELETE FROM report_day_boss");
    // The rows are dated 2024-03-07, the day before the fixed clock, because the request below
    // gives no dates and falls back to yesterday.
    Run("INSERT INTO report_day_boss (date, channel_id, server_id, challenge_count, minute_mix1, minute_mix2, "
        "minute_mix3, total_minute) VALUES ('2024-03-07', 'a', 1, 0, 0, 0, 0, 0), ('2024-03-07', 'b', 1, 0, 0, 0, 0, 0)");
    // The update has no WHERE, so both rows take the case's values and every sum is doubled.
    Run("UPDATE report_day_boss SET {}", c.set);
    auto info = OnMarch8.QueryBossLog({{.ServerId = 1}});
    if (*c.shown == 0) {
      EXPECT_FALSE(info) << c.name;
      continue;
    }
    ASSERT_TRUE(info) << c.name << ": " << info.error().message;
    EXPECT_EQ(json::Serialize(info->at("info").at(c.key)), c.shown) << c.name;
  }
}

// On 2024-03-07 two rows add up to 3 players and 7 challenges, an average of 2.33. On 2024-03-06
// there are no players, so the 7 challenges are divided by 1 and give 700 in hundredths.
TEST_F(FeatureReportsDb, BossDaysSumTheirRowsAndReadTheServersStage) {
  auto boss = [&](const char* date, const char* channel, int players, int challenges, int m, const char* exchange) {
    Run("INSERT INTO report_day_boss (date, channel_id, server_id, player_count, challenge_count, max_stage, "
        "revive_count, exchange_data, repel_count, award_count, minute_mix1, minute_mix2, minute_mix3, total_minute) "
        "VALUES ('{}', '{}', 1, {}, {}, 4, 0, '{}', 0, 0, {}, {}, {}, 9)",
        date, channel, players, challenges, exchange, m, m, m);
  };
  boss("2024-03-07", "dy", 1, 3, 1, R"({"1":2})");
  boss("2024-03-07", "0", 2, 4, 0, R"({"1":3,"2":1})");
  boss("2024-03-06", "0", 0, 7, 0, "");
  boss("2024-03-08", "0", 5, 5, 0, "");  // today: the excluded end
  // 2024-03-07 is day 67 of the year.
  auto g = orm::DB(config::GDB(1)).Exec("INSERT INTO bosswar (fighting, yearDay) VALUES (12, 2024067), (13, 2024067)");
  ASSERT_TRUE(g) << g.error().message;

  // Only the first day is given. The end falls back to today, which is excluded, so the row of
  // 2024-03-08 stays out.
  auto info = OnMarch8.QueryBossLog({{.Day = "2024-03-01", .ServerId = 1}});
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(json::Serialize(info->at("info").at("days")), R"(["2024-03-07","2024-03-06"])");
  // This series adds the stored max_stage of the rows, 4 + 4 = 8, while maxStage in the lines
  // below is read from bosswar and shows 12 for the same date.
  EXPECT_EQ(json::Serialize(info->at("info").at("maxStage")), "[8,4]");
  EXPECT_EQ(json::Serialize(info->at("info").at("avgChallengeCount")), "[233,700]");
  EXPECT_EQ(json::Serialize(info->at("info").at("avgMinuteMix1Count")), "[33,0]");
  // avgMinuteMix1Count is 33 both here and in the series, unlike avgChallengeCount, which is 2.33
  // here and 233 there. The exchange map is text inside the JSON, hence the escaped quotes.
  EXPECT_EQ(json::Serialize(info->at("rows").at(0)),
            R"({"days":"2024-03-07","players":3,"maxStage":12,"challengeCount":7,"reviveCount":0,"repelCount":0,)"
            R"("awardCount":0,"minuteMix1Count":1,"minuteMix2Count":1,"minuteMix3Count":1,"minuteCount":18,)"
            R"("exchangeData":"{\"1\":5,\"2\":1}","avgChallengeCount":2.33,"avgReviveCount":0,"avgRepelCount":0,)"
            R"("avgAwardCount":0,"avgMinuteMix1Count":33,"avgMinuteMix2Count":33,"avgMinuteMix3Count":33,)"
            R"("avgMinuteCount":6})");
  // No bosswar record exists for 2024-03-06, so its stage is 0. That is a normal answer, unlike
  // the failed read at the end of this test.
  EXPECT_EQ(info->at("rows").at(1).at("maxStage").as_int64(), 0);
  EXPECT_EQ(info->at("rows").at(1).at("exchangeData").as_string(), "{}");

  auto yesterday = OnMarch8.QueryBossLog({{.ChannelId = "3", .ServerId = 1}});
  ASSERT_TRUE(yesterday);
  EXPECT_EQ(json::Serialize(yesterday->at("info").at("challengeCount")), "[3]");

  auto none = OnMarch8.QueryBossLog({{.Day = "2024-03-07", .EndDay = "2024-03-07", .ServerId = 1}});
  ASSERT_TRUE(none);
  EXPECT_EQ(json::Serialize(*none).find('['), std::string::npos);  // every series and the lines null
  // The stages come from one server's own database, so this report can't take 0 as every server.
  // Server 0, server 9 and an id past 32 bits all get the same message.
  for (std::int64_t server : {std::int64_t{0}, std::int64_t{9}, std::int64_t{1} << 40})
    EXPECT_EQ(OnMarch8.QueryBossLog({{.ServerId = server}}).error().message, "请选择一个有效的服务器");

  // Stages that can't be read fail the report instead of showing stage 0.
  ASSERT_TRUE(orm::DB(config::GDB(1)).Exec("ALTER TABLE bosswar RENAME COLUMN fighting TO fighting_away"));
  auto failed = OnMarch8.QueryBossLog({{.Day = "2024-03-01", .ServerId = 1}});
  // The column gets its name back before the result is checked, because a failing assertion ends
  // the test and would leave the table renamed.
  ASSERT_TRUE(orm::DB(config::GDB(1)).Exec("ALTER TABLE bosswar RENAME COLUMN fighting_away TO fighting"));
  ASSERT_FALSE(failed);
  // 1054 is MySQL's unknown column error, which shows that the failure comes from the renamed
  // column and not from some other check.
  EXPECT_EQ(failed.error().code, 1054) << failed.error().message;
}

}  // namespace
}  // namespace plindor::service
