// The level output report and the duel and idiom daily reports on a real database: per-level and
// per-date sums with their filters, the per-player averages, the duel rate and the merged gears.
#include "plindor/service/features/feature_days.hpp"

#include "plindor/config/db.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace plindor::service {
namespace {

using DaysClock = std::chrono::system_clock;

// Everything here goes through Sql(1, ...), so the tables, the channel rows and the report rows of
// a test land in the same database.
class FeatureDayReports : public testsupport::GameDatabases {
 protected:
  // The base set-up runs first because Sql needs its databases, and the tables must exist before
  // the channel rows go in. Those rows give the channel filters their meaning: 'wx' has type 1 and
  // 'dy' type 4, while the channel '0' used by some report rows has no row here and so belongs to
  // no group.
  void SetUp() override {
    GameDatabases::SetUp();
    for (const std::string& ddl : schema::SchemaFor(query::kBackend)) Sql(1, ddl);
    Sql(1, "INSERT INTO channel (type, channel_id, name, updated_at, created_at) VALUES (1, 'wx', 'w', NOW(), NOW()), "
           "(4, 'dy', 'd', NOW(), NOW())");
  }
  // Arguments are pasted into the statement as they are, so a text holding a single quote would
  // break the SQL. Braces inside an argument, as in the JSON columns, are left alone because only
  // the format string is parsed for them.
  template <class... A>
  void Run(fmt::format_string<A...> f, A&&... a) {
    Sql(1, fmt::format(f, std::forward<A>(a)...));
  }
  void Level(int level, const char* channel, int server, int coin, int diamond) {
    Run("INSERT INTO report_level_output (level, channel_id, server_id, coin, diamond) VALUES ({}, '{}', {}, {}, {})",
        level, channel, server, coin, diamond);
  }
  // Every counter but players and duels is `other`.
  void Duel(const char* date, const char* channel, int server, int players, int duels, int adjust, int other) {
    // The values follow the column list by position: `other` fills the refresh counter before
    // `duels`, and `adjust` comes after the two battle counters. A column added to the list needs
    // its value at the same place.
    Run("INSERT INTO report_day_duel (date, channel_id, server_id, player_count, refresh_count, duel_count, "
        "duel_free_count, duel_battle_count, duel_revenge_count, battle_adv_count, battle_drill_count, "
        "adjustment_count, revenge_count, ranking_count, award_count) VALUES ('{}', '{}', {}, {}, {}, {}, {}, {}, {}, "
        "{}, {}, {}, {}, {}, {})",
        date, channel, server, players, other, duels, other, other, other, other, other, adjust, other, other, other);
  }
  // The server is fixed at 1 and the unlisted counters at 0, so only the players, the tips and the
  // gears can differ between two rows. The gears go in as raw text, which lets a test store an
  // empty or malformed value.
  void Idiom(const char* date, const char* channel, int players, int tips, const char* gears) {
    Run("INSERT INTO report_day_idiom (date, channel_id, server_id, player_count, break_count, tips_count, "
        "integral_count, gear_data, receive_count, ink_adv_count, ink_drill_count, ranking_count, award_count) VALUES "
        "('{}', '{}', 1, {}, 0, {}, 0, '{}', 0, 0, 0, 0, 0)",
        date, channel, players, tips, gears);
  }
  void Expedition(const char* date, const char* channel, int players, int sweeps, const char* fails,
                  const char* output) {
    Run("INSERT INTO report_day_expedition (date, channel_id, server_id, player_count, break_count, fail_data, "
        "sweep_count, stars_adv_count, stars_drill_count, output_data) VALUES ('{}', '{}', 1, {}, 1, '{}', {}, 0, 0, "
        "'{}')",
        date, channel, players, fails, sweeps, output);
  }
  // The parameters are not in column order: `boxes` is given after `exchange` but stored before
  // it, so the arguments of Run are swapped to match the column list.
  void Gudong(const char* date, const char* channel, int players, int speedups, const char* exchange,
              const char* boxes, const char* got) {
    Run("INSERT INTO report_day_gudong (date, channel_id, server_id, player_count, jingli_count, ad_jingli, "
        "diamond_jingli, ad_diamond, rmb_diamond, speed_up_box, speed_up_box_detail, identify_goods, upgrade_goods, "
        "show_revenue, ranking, ranking_benifit, exchange_goods, sell_goods, get_goods, get_goods_detail) VALUES "
        "('{}', '{}', 1, {}, 1, 0, 0, 0, 0, {}, '{}', 0, 0, 0, 0, 0, '{}', 0, 0, '{}')",
        date, channel, players, speedups, boxes, exchange, got);
  }
  static std::string Json(const auto& v) { return boost::json::serialize(boost::json::value_from(v)); }

  // Pins the zone for the whole life of the fixture. Both "yesterday" and the +08:00 offset
  // expected from the floor route depend on it, so the results don't change with the zone of the
  // machine.
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

// 2024-03-06 12:00 in +08:00, so that yesterday is 2024-03-05.
sFeatureDays OnMarch6() {
  // The service takes its clock as a callable, so a request without dates resolves against this
  // fixed instant and not the day the test happens to run.
  return sFeatureDays([] { return DaysClock::time_point(std::chrono::seconds(1709697600)); });
}

// Start is included and end is not: a request for 3 to 4 gives level 3 alone. Coins are ten times
// the level and diamonds equal it, so a series filled from the wrong column or level shows up at
// once.
TEST_F(FeatureDayReports, LevelOutputSumsEachLevelOfTheHalfOpenRange) {
  // One row per level: level 5 is the one "dy" row, level 6 the one row of server 2.
  for (int level = 0; level <= 12; ++level) Level(level, level == 5 ? "dy" : "wx", level == 6 ? 2 : 1, level * 10, level);
  // Level 13 lies inside the 4 to 14 range of the "advertising channels" case, but its channel "0"
  // is in no group, so that case must stop at 12.
  Level(13, "0", 1, 1, 1);

  struct Case {
    const char* name;
    forms::LevelOutputReq req;
    std::string levels, coins, diamonds;
  };
  // With paging applied, page 3 at one line a page would return at most a single level, so the
  // longer lists below prove that both fields are ignored.
  auto req = [](std::int32_t start, std::int32_t end, std::string channel, std::int64_t server) {
    forms::LevelOutputReq r;
    r.StartLevel = start, r.EndLevel = end, r.ChannelId = std::move(channel), r.ServerId = server;
    r.Page = 3, r.PerPage = 1;  // paging is not applied
    return r;
  };
  // The filters bite on the two odd rows. From 4 to 7, group "2" drops level 5 because it is "dy"
  // and gives [6,4]; from 5 to 7, server 1 drops level 6 and gives [5], while server 0 means every
  // server. The range 0 to 0 is empty although a level 0 row exists.
  const Case cases[] = {
      {"range, highest first, 11 left out", req(1, 11, "", 0), "[10,9,8,7,6,5,4,3,2,1]",
       "[100,90,80,70,60,50,40,30,20,10]", "[10,9,8,7,6,5,4,3,2,1]"},
      {"advertising channels", req(4, 14, "1", 0), "[12,11,10,9,8,7,6,5,4]", "[120,110,100,90,80,70,60,50,40]",
       "[12,11,10,9,8,7,6,5,4]"},
      {"wechat only", req(4, 7, "2", 0), "[6,4]", "[60,40]", "[6,4]"},
      {"one channel id", req(4, 7, "dy", 0), "[5]", "[50]", "[5]"},
      {"one server", req(5, 7, "", 1), "[5]", "[50]", "[5]"},
      {"every server", req(5, 7, "", 0), "[6,5]", "[60,50]", "[6,5]"},
      {"no range", req(0, 0, "", 0), "null", "null", "null"},
  };
  for (const Case& c : cases) {
    auto out = LevelOutput.QueryLog(c.req);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    boost::json::value v = boost::json::value_from(*out);
    // Comparing the serialized text tells an empty series written as null apart from one written
    // as [], which a comparison of sizes would not.
    EXPECT_EQ(boost::json::serialize(v.at("info").at("Level")), c.levels) << c.name;
    EXPECT_EQ(boost::json::serialize(v.at("info").at("Coin")), c.coins) << c.name;
    EXPECT_EQ(boost::json::serialize(v.at("info").at("Diamond")), c.diamonds) << c.name;
    if (c.levels == "null") EXPECT_TRUE(v.at("rows").is_null()) << c.name;
    else EXPECT_EQ(v.at("rows").as_array().size(), out->Info.Level.size()) << c.name;
  }
  auto one = LevelOutput.QueryLog(req(3, 4, "", 0));
  ASSERT_TRUE(one);
  EXPECT_EQ(Json(one->Rows), R"([{"Level":3,"Coin":30,"Diamond":3}])");
}

// For 2024-03-05 the three rows add up across channels and servers to 4 players, 3 duels and 10
// refreshes. That gives 10 / 4 = 2.5 refreshes and 3 / 4 = 0.75 duels a player, and an adjusted
// rate of 1 / 3, printed as 33.33%.
TEST_F(FeatureDayReports, DuelSumsADateAveragesPerPlayerAndPrintsTheRate) {
  Duel("2024-03-05", "wx", 1, 2, 1, 1, 3);
  Duel("2024-03-05", "dy", 1, 1, 1, 0, 3);
  Duel("2024-03-05", "0", 2, 1, 1, 0, 4);  // 4 players, 3 duels, 1 adjusted, 10 of the rest
  Duel("2024-03-04", "wx", 1, 0, 0, 0, 7);  // no players and no duels
  Duel("2024-03-03", "wx", 1, 4, 8, 2, 10);
  Duel("2024-03-06", "wx", 1, 9, 9, 9, 9);  // the end day is left out

  auto out = OnMarch6().QueryDuelLog([] {
    forms::DuelReportReq r;
    r.Day = "2024-03-03", r.EndDay = "2024-03-06";
    return r;
  }());
  ASSERT_TRUE(out) << out.error().message;
  const auto& info = out->Info;
  EXPECT_EQ(info.Days, (std::vector<std::string>{"2024-03-05", "2024-03-04", "2024-03-03"}));
  // A date whose player sum is 0 is reported with 1 player, which is why 2024-03-04 shows 1 and
  // its 7 refreshes average to 7 with no division by zero.
  EXPECT_EQ(info.Players, (std::vector<std::int64_t>{4, 1, 4}));
  EXPECT_EQ(info.RefreshCount, (std::vector<std::int64_t>{10, 7, 10}));
  // The info series carry averages as whole hundredths, so 2.5 becomes 250, while the rows further
  // down carry the same average as a decimal number. Both forms have to change together.
  EXPECT_EQ(info.AvgRefreshCount, (std::vector<std::int64_t>{250, 700, 250}));
  EXPECT_EQ(info.AvgDuelCount, (std::vector<std::int64_t>{75, 0, 200}));
  // The rate is adjusted duels over all duels of the date, not over players: 2 of 8 gives 25.00%.
  // A date without duels prints 0.00%.
  EXPECT_EQ(info.AdjustDuel, (std::vector<std::string>{"33.33%", "0.00%", "25.00%"}));
  ASSERT_EQ(out->Rows.size(), 3u);
  EXPECT_DOUBLE_EQ(out->Rows[0].AvgRefreshCount, 2.5);
  EXPECT_DOUBLE_EQ(out->Rows[0].AvgDuelCount, 0.75);
  EXPECT_DOUBLE_EQ(out->Rows[1].AvgRefreshCount, 7);
  EXPECT_EQ(out->Rows[2].AdjustDuel, "25.00%");

  // One channel, one server; the default range is yesterday only.
  forms::DuelReportReq dy;
  dy.ChannelId = "dy";
  dy.ServerId = 1;
  out = OnMarch6().QueryDuelLog(dy);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Info.Days.size(), 1u);
  // Only the "dy" row of 2024-03-05 passes both filters, so its single player stands alone, not in
  // the date's total of 4.
  EXPECT_EQ(out->Info.Players, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(out->Info.AdjustDuel, (std::vector<std::string>{"0.00%"}));

  forms::DuelReportReq none;
  none.Day = "2023-01-01", none.EndDay = "2023-01-02";
  out = OnMarch6().QueryDuelLog(none);
  ASSERT_TRUE(out);
  auto v = boost::json::value_from(*out);
  EXPECT_TRUE(v.at("rows").is_null());
  // A range without rows is still a success, but each series must be null and not an empty list.
  for (const auto& [key, list] : v.at("info").as_object()) EXPECT_TRUE(list.is_null()) << key;
}

// Counts of the same gear are added, 2 + 3 = 5 for gear 1, and gear 2 is appended. Both rows list
// gear 1 first, so the expected order holds whichever row is read first. The empty text and "null"
// both count as no gears, and a date with only those shows "null".
TEST_F(FeatureDayReports, IdiomMergesTheGearsOfADateInFirstSeenOrder) {
  Idiom("2024-03-05", "wx", 2, 4, R"([{"GearId":1,"Count":2}])");
  Idiom("2024-03-05", "dy", 1, 3, R"([{"GearId":1,"Count":3},{"GearId":2,"Count":1}])");
  Idiom("2024-03-04", "wx", 1, 5, "");
  Idiom("2024-03-04", "dy", 0, 0, "null");

  forms::IdiomReportReq range;
  range.Day = "2024-03-04", range.EndDay = "2024-03-06";
  auto out = OnMarch6().QueryIdiomLog(range);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->Info.Days, (std::vector<std::string>{"2024-03-05", "2024-03-04"}));
  EXPECT_EQ(out->Info.GearData,
            (std::vector<std::string>{R"([{"GearId":1,"Count":5},{"GearId":2,"Count":1}])", "null"}));
  EXPECT_EQ(out->Info.Players, (std::vector<std::int64_t>{3, 1}));
  // 4 + 3 tips over 3 players is 2.333, cut to two decimals: 233 here and 2.33 in the row. On
  // 2024-03-04 it is 5 tips over 1 player.
  EXPECT_EQ(out->Info.AvgTipsCount, (std::vector<std::int64_t>{233, 500}));
  ASSERT_EQ(out->Rows.size(), 2u);
  EXPECT_DOUBLE_EQ(out->Rows[0].AvgTipsCount, 2.33);
  EXPECT_DOUBLE_EQ(out->Rows[1].AvgTipsCount, 5);

  // The group key "2" keeps the wechat channels only.
  range.ChannelId = "2";
  out = OnMarch6().QueryIdiomLog(range);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Info.TipsCount, (std::vector<std::int64_t>{4, 5}));

  // An object where a list is expected fails the whole report; the row isn't skipped and no
  // partial answer is given.
  Idiom("2024-03-05", "wx", 1, 1, R"({"GearId":1})");
  range.ChannelId.clear();
  EXPECT_FALSE(OnMarch6().QueryIdiomLog(range));
}

// Two rows of one date whose sums or averages pass a 32- or 64-bit figure: answered whole, or the
// report fails when its 64-bit answer cannot hold them.
TEST_F(FeatureDayReports, DaySumsAndAveragesBeyondAColumnAreExactOrRefused) {
  struct Case {
    const char* name;
    bool duel;          // else the idiom report
    const char* set;    // the columns of both rows
    const char* key;    // an info series
    const char* shown;  // its list, or empty: refused
  };
  // Two rows of 2147483647 tips give 4294967294, which must not wrap at 32 bits. In the idiom
  // average case the sum 9223372036854775806 still fits 64 bits, but its hundredths don't. In the
  // duel case 10^17 refreshes over 4 players is 2.5 * 10^18 in hundredths, which fits, although
  // 10^17 * 100 would not, so the step in between needs more than 64 bits.
  const Case cases[] = {
      {"idiom tips past 2^31", false, "tips_count = 2147483647", "tipsCount", "[4294967294]"},
      {"idiom tips past 2^63", false, "tips_count = 9223372036854775807", "tipsCount", ""},
      {"idiom gears past 2^63", false, "gear_data = '[{\"GearId\":1,\"Count\":9223372036854775807}]'", "gearData",
       ""},
      {"idiom average past 2^63", false, "tips_count = 4611686018427387903", "avgTipsCount", ""},
      {"duel average of 10^17 in hundredths", true, "refresh_count = 50000000000000000, player_count = 2",
       "avgRefreshCount", "[2500000000000000000]"},
      {"duel average past 2^63", true, "refresh_count = 4000000000000000000, player_count = 2", "avgRefreshCount", ""},
  };
  forms::DuelReportReq duels;
  duels.Day = "2024-03-05", duels.EndDay = "2024-03-06";
  forms::IdiomReportReq idioms;
  idioms.Day = "2024-03-05", idioms.EndDay = "2024-03-06";
  for (const Case& c : cases) {
    // Both tables are emptied for each case, so its figures come only from the two rows added
    // next.
    Run("DELETE FROM report_day_duel");
    Run("DELETE FROM report_day_idiom");
    for (const char* channel : {"wx", "dy"}) {
      Duel("2024-03-05", channel, 1, 0, 0, 0, 0);
      Idiom("2024-03-05", channel, 0, 0, "null");
    }
    // There is no WHERE, so both rows get the same values and each sum is twice the figure in the
    // case.
    Run("UPDATE {} SET {}", c.duel ? "report_day_duel" : "report_day_idiom", c.set);
    // The two reports have different types, so each is reduced to the same Result of JSON. This
    // lets the conditional below choose between them and carries an error through unchanged.
    auto info_of = [](const auto& report) -> Result<boost::json::value> {
      if (!report) return std::unexpected(report.error());
      return boost::json::value_from(report->Info);
    };
    auto info = c.duel ? info_of(OnMarch6().QueryDuelLog(duels)) : info_of(OnMarch6().QueryIdiomLog(idioms));
    // An empty `shown` marks a refused case: the report has to return an error, not a wrapped or
    // clamped figure.
    if (*c.shown == 0) {
      EXPECT_FALSE(info) << c.name;
      continue;
    }
    ASSERT_TRUE(info) << c.name << ": " << info.error().message;
    EXPECT_EQ(boost::json::serialize(info->at(c.key)), c.shown) << c.name;
  }
}

// Failures add up by floor, 2 + 4 = 6 for floor 3, and outputs by key, 5 + 1 = 6 for key "2". The
// 3 + 4 sweeps over 3 players make 2.33, and the 3 sweeps of the date without players are divided
// by 1.
TEST_F(FeatureDayReports, ExpeditionMergesFloorsAndOutputsOfADate) {
  Expedition("2024-03-05", "wx", 2, 3, R"([{"floor":3,"count":2}])", R"({"2":5})");
  Expedition("2024-03-05", "dy", 1, 4, R"([{"floor":5,"count":1},{"floor":3,"count":4}])", R"({"2":1,"10":3})");
  Expedition("2024-03-04", "wx", 0, 3, "", "");

  forms::ExpeditionReportReq range;
  range.Day = "2024-03-04", range.EndDay = "2024-03-06";
  auto out = OnMarch6().QueryExpeditionLog(range);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->Info.Days, (std::vector<std::string>{"2024-03-05", "2024-03-04"}));
  EXPECT_EQ(out->Info.FailData, (std::vector<std::string>{R"([{"floor":3,"count":6},{"floor":5,"count":1}])", "null"}));
  EXPECT_EQ(out->Info.AvgSweepCount, (std::vector<std::int64_t>{233, 300}));
  ASSERT_EQ(out->Rows.size(), 2u);
  // Output keys come out in text order, so "10" stands before "2". A date without outputs gives
  // "{}", whereas one without failures gives "null".
  EXPECT_EQ(out->Rows[0].OutputData, R"({"10":3,"2":6})");
  EXPECT_EQ(out->Rows[1].OutputData, "{}");
  EXPECT_DOUBLE_EQ(out->Rows[0].AvgSweepCount, 2.33);

  // The floor route: the first row's own counters, with the failures of both rows.
  forms::ExpeditionFloorReq floor;
  floor.Day = "2024-03-05";
  auto day = OnMarch6().QueryExpeditionFloor(floor);
  ASSERT_TRUE(day) << day.error().message;
  // Either row of the date may be the first, so both are accepted, but the channel and the player
  // count must come from the same row.
  EXPECT_TRUE((day->ChannelID == "wx" && day->PlayerCount == 2) || (day->ChannelID == "dy" && day->PlayerCount == 1))
      << day->ChannelID << " " << day->PlayerCount;
  // Floors keep the order they first appear in, starting with the first row's.
  EXPECT_EQ(day->FailData, day->ChannelID == "wx" ? R"([{"floor":3,"count":6},{"floor":5,"count":1}])"
                                                  : R"([{"floor":5,"count":1},{"floor":3,"count":6}])");
  // Its date as stored, where the range report shows the day alone.
  EXPECT_EQ(day->Date, "2024-03-05T00:00:00+08:00");
  floor.Day = "2023-01-01";
  // No matching row is a success with blank fields, and the player count stays 0 here where the
  // duel report raises it to 1.
  day = OnMarch6().QueryExpeditionFloor(floor);
  ASSERT_TRUE(day);
  EXPECT_EQ(day->FailData, "null");
  EXPECT_EQ(day->PlayerCount, 0);
  EXPECT_EQ(day->Date, "");

  // The key "x" is not a number like those of the readable maps, and that one row is enough to
  // fail the range.
  Expedition("2024-03-05", "wx", 1, 1, "", R"({"x":1})");
  EXPECT_FALSE(OnMarch6().QueryExpeditionLog(range));
}

// Maps are added key by key, so Event1 is 2 + 1 = 3 and Event7 is 1 + 2 = 3. The info series keep
// the merged JSON, while the rows drop the quotes and the "Event" prefix, giving {1:3,2:5}, which
// is no longer JSON. A date with nothing to merge reads "null" in both.
TEST_F(FeatureDayReports, AntiquesMergeTheDetailMapsOfADateAndStripThemInRows) {
  Gudong("2024-03-05", "wx", 2, 3, R"({"Event1":2})", "null", R"({"Event7":1})");
  Gudong("2024-03-05", "dy", 1, 4, R"({"Event1":1,"Event2":5})", "", R"({"Event7":2})");
  Gudong("2024-03-04", "wx", 1, 3, "", "null", "");

  forms::GoodsReportReq req;
  req.Day = "2024-03-04", req.EndDay = "2024-03-06";
  auto out = OnMarch6().QueryGudongLog(req);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->Info.Days, (std::vector<std::string>{"2024-03-05", "2024-03-04"}));
  EXPECT_EQ(out->Info.ExchangeGoods, (std::vector<std::string>{R"({"Event1":3,"Event2":5})", "null"}));
  EXPECT_EQ(out->Info.BoxDetails, (std::vector<std::string>{"null", "null"}));
  EXPECT_EQ(out->Info.SpeedUps, (std::vector<std::int64_t>{7, 3}));
  ASSERT_EQ(out->Rows.size(), 2u);
  EXPECT_EQ(out->Rows[0].ExchangeGoods, "{1:3,2:5}");
  EXPECT_EQ(out->Rows[0].GetGoodsDetail, "{7:3}");
  EXPECT_DOUBLE_EQ(out->Rows[0].AvgSpeedUps, 2.33);
  EXPECT_DOUBLE_EQ(out->Rows[1].AvgSpeedUps, 3);
  EXPECT_EQ(out->Rows[1].ExchangeGoods, "null");

  // No end day: nothing compares below an empty text.
  req.EndDay.clear();
  out = OnMarch6().QueryGudongLog(req);
  ASSERT_TRUE(out);
  EXPECT_TRUE(boost::json::value_from(*out).at("rows").is_null());

  // A list in place of the exchange map fails the report. The end day is put back first, since
  // with an empty one no row would be read and the bad value would go unnoticed.
  Gudong("2024-03-05", "wx", 1, 1, "[1]", "", "");
  req.EndDay = "2024-03-06";
  EXPECT_FALSE(OnMarch6().QueryGudongLog(req));
}

}  // namespace
}  // namespace plindor::service
