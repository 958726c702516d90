// The ranked match reports on a real database: the daily report merged per date, the waves and
// match distributions completed over their ranges, the bound on a range, the day's monthly log
// table, the cache of a distribution cold and warm, and the dan of each player's latest score.
#include "plindor/service/features/grandmaster.hpp"

#include "plindor/config/db.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/service/core/report_cache.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace plindor::service {
namespace {

using Clock = std::chrono::system_clock;

// 2024-03-05 00:00 in +08:00, in milliseconds, as the console sends a day.
constexpr std::int64_t kMarch5Millis = 1709568000000;

class RankedReports : public testsupport::GameDatabases {
 protected:
  void SetUp() override {
    GameDatabases::SetUp();
    for (const std::string& ddl : schema::SchemaFor(query::kBackend)) Sql(1, ddl);
    Sql(1, "CREATE TABLE grandmaster_logs_202403 LIKE grandmaster_logs");
  }
  template <class... A>
  void Run(fmt::format_string<A...> f, A&&... a) {
    Sql(1, fmt::format(f, std::forward<A>(a)...));
  }
  void Log(const char* table, std::int64_t user, int event, int waves, int score, int at, const char* date = "2024-03-05") {
    Run("INSERT INTO {} (user_id, server_id, channel_id, event_id, match_seconds, dan_score, battle_waves, "
        "battle_seconds, date, event_at) VALUES ({}, 1, '0', {}, 0, {}, {}, {}, '{}', {})",
        table, user, event, score, waves, waves * 10, date, at);
  }
  static std::string Json(const auto& v) { return boost::json::serialize(boost::json::value_from(v)); }

  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

// Noon of 2024-04-10 in +08:00: a month whose log table does not exist.
sGrandMaster InApril() {
  return sGrandMaster([] { return Clock::time_point(std::chrono::seconds(1712721600)); });
}

forms::GrandmasterWavesReq WavesReq(std::int32_t start, std::int32_t end) {
  forms::GrandmasterWavesReq r;
  r.Date = kMarch5Millis, r.StartWaves = start, r.EndWaves = end;
  return r;
}

TEST_F(RankedReports, WavesCompleteTheRangeFromTheRequestedMonthAndAreCachedUntilMidnight) {
  // Rows only for waves 2 and 4 in the month table of the requested day; the base table, which the
  // current month would fall back to, holds other counts.
  for (int user : {1, 2}) Log("grandmaster_logs_202403", user, 4, 2, 0, 100);
  Log("grandmaster_logs_202403", 3, 5, 4, 0, 100);
  Log("grandmaster_logs_202403", 4, 3, 4, 0, 100);                 // not a battle event
  Log("grandmaster_logs_202403", 5, 4, 4, 0, 100, "2024-03-06");   // another day
  Log("grandmaster_logs", 6, 4, 3, 0, 100);

  auto cold = InApril().Waves(WavesReq(1, 5));
  ASSERT_TRUE(cold) << cold.error().message;
  EXPECT_EQ(Json(*cold),
            R"([{"waves":1,"total":0},{"waves":2,"total":2},{"waves":3,"total":0},{"waves":4,"total":1},)"
            R"({"waves":5,"total":0}])");

  // Warm: the same form on the same day answers the stored rows, though the log has changed.
  Log("grandmaster_logs_202403", 7, 4, 1, 0, 100);
  auto warm = InApril().Waves(WavesReq(1, 5));
  ASSERT_TRUE(warm);
  EXPECT_EQ(Json(*warm), Json(*cold));
  // A form differing only in its page is its own key, computed afresh.
  auto paged = WavesReq(1, 5);
  paged.Page = 2;
  auto fresh = InApril().Waves(paged);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->front().Total, 1);
  // After local midnight the stored rows have expired.
  sGrandMaster next_day([] { return Clock::time_point(std::chrono::seconds(1712721600 + 86400)); });
  EXPECT_EQ(next_day.Waves(WavesReq(1, 5))->front().Total, 1);

  // A reversed range is the query rows alone: none, and nothing is stored.
  auto reversed = InApril().Waves(WavesReq(5, 1));
  ASSERT_TRUE(reversed);
  EXPECT_TRUE(reversed->empty());
  EXPECT_TRUE(GetCache(UKey("GrandmasterWaves", WavesReq(5, 1)), 1712721600).empty());
}

TEST_F(RankedReports, RangesWiderThanTheBoundAreRefusedBeforeAnyRead) {
  struct Case {
    std::int32_t start, end;
    bool refused;
  };
  const Case cases[] = {{1, 10000, false},
                        {0, 10000, true},
                        {0, std::numeric_limits<std::int32_t>::max(), true},
                        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), true},
                        {std::numeric_limits<std::int32_t>::max() - 1, std::numeric_limits<std::int32_t>::max(), false}};
  for (const Case& c : cases) {
    auto waves = InApril().Waves(WavesReq(c.start, c.end));
    forms::GrandmasterSecondsReq s;
    s.Date = kMarch5Millis, s.StartSeconds = c.start, s.EndSeconds = c.end;
    auto seconds = InApril().Seconds(s);
    forms::GrandmasterMatchReq m{.StartSeconds = c.start, .EndSeconds = c.end, .Type = 1};
    auto match = InApril().Match(m);
    EXPECT_EQ(!waves, c.refused) << c.start << ".." << c.end;
    EXPECT_EQ(!seconds, c.refused) << c.start << ".." << c.end;
    EXPECT_EQ(!match, c.refused) << c.start << ".." << c.end;
    if (!c.refused) {
      EXPECT_EQ(waves->size(), static_cast<std::size_t>(std::int64_t{c.end} - c.start + 1));
    }
  }
  // A day out of the calendar is refused too.
  auto far = WavesReq(1, 2);
  far.Date = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(InApril().Waves(far));
}

TEST_F(RankedReports, DailyReportMatchesAndDansSumWhatTheyShould) {
  Run("INSERT INTO report_day_grandmaster (date, channel_id, server_id, player_count, open_player_count, part_count, "
      "all_match_seconds, leave_users, battle_waves_count, all_battle_seconds) VALUES "
      "('2024-04-09', 'wx', 1, 1, 2, 3, 4, 5, 6, 7), ('2024-04-09', 'dy', 2, 10, 20, 30, 40, 50, 60, 70), "
      "('2024-04-08', 'wx', 1, 1, 1, 1, 1, 1, 1, 1), ('2024-04-10', 'wx', 1, 9, 9, 9, 9, 9, 9, 9)");
  auto days = InApril().QueryLog({});  // yesterday only
  ASSERT_TRUE(days) << days.error().message;
  ASSERT_EQ(days->size(), 1u);
  const model::ReportDayGrandmaster& d = days->front();
  EXPECT_EQ(d.Date, "2024-04-09");
  EXPECT_EQ(d.ID, 0);
  EXPECT_EQ(d.ServerID, 0);
  EXPECT_EQ(d.ChannelID, "wx");
  EXPECT_EQ(std::vector<std::int64_t>({d.PlayerCount, d.OpenPlayerCount, d.PartCount, d.AllMatchSeconds, d.LeaveUsers,
                                       d.BattleWavesCount, d.AllBattleSeconds}),
            std::vector<std::int64_t>({11, 22, 33, 44, 55, 66, 77}));

  // Match rows are not grouped: equal seconds both appear; the gaps are filled.
  Run("INSERT INTO grandmaster_match (type, seconds, times) VALUES (1, 2, 5), (1, 2, 6), (2, 3, 9)");
  auto match = InApril().Match({.StartSeconds = 1, .EndSeconds = 3, .Type = 1});
  ASSERT_TRUE(match);
  ASSERT_EQ(match->size(), 4u);
  EXPECT_EQ((*match)[0].Seconds, 1);
  EXPECT_EQ((*match)[1].Total + (*match)[2].Total, 11);
  EXPECT_EQ((*match)[3].Seconds, 3);
  EXPECT_EQ((*match)[3].Total, 0);

  // Dans of each player's latest event-5 score; a tie at the latest moment counts in both dans.
  gmdata::KingSeasonDans = std::vector<gmdata::KingSeasonDan>{{.Id = 3, .DanName = "gold", .Count = 200},
                                                             {.Id = 2, .DanName = "silver", .Count = 100},
                                                             {.Id = 1, .DanName = "bronze", .Count = 0}};
  Log("grandmaster_logs_202403", 1, 5, 0, 50, 10);
  Log("grandmaster_logs_202403", 1, 5, 0, 250, 20);  // latest: gold
  Log("grandmaster_logs_202403", 2, 5, 0, 150, 30);  // silver
  Log("grandmaster_logs_202403", 3, 5, 0, 120, 40);
  Log("grandmaster_logs_202403", 3, 5, 0, 220, 40);  // tie: silver and gold
  Log("grandmaster_logs_202403", 4, 4, 0, 10, 50);   // not event 5
  forms::GrandmasterDanReq dan;
  dan.Date = kMarch5Millis;
  auto dans = InApril().Dan(dan);
  gmdata::KingSeasonDans.reset();
  ASSERT_TRUE(dans) << dans.error().message;
  EXPECT_EQ(Json(dans->dans), R"([{"id":2,"danName":"silver","total":2},{"id":3,"danName":"gold","total":2}])");
  EXPECT_TRUE(dans->scored);

  // Without the design list no score has a dan: scored, nothing to answer and nothing stored.
  dan.Page = 9;
  auto none = InApril().Dan(dan);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->dans.empty());
  EXPECT_TRUE(none->scored);
  EXPECT_TRUE(GetCache(UKey("GrandmasterDan", dan), 1712721600).empty());
  // A day with battles but no event-5 row has no score at all.
  Log("grandmaster_logs_202403", 5, 4, 0, 90, 60, "2024-03-06");
  dan.Date = kMarch5Millis + 86400000;
  auto unscored = InApril().Dan(dan);
  ASSERT_TRUE(unscored);
  EXPECT_TRUE(unscored->dans.empty());
  EXPECT_FALSE(unscored->scored);
}

}  // namespace
}  // namespace plindor::service
