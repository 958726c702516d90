/*
 * Checks how ranking keys follow the local calendar, and how listing and clearing work on Redis
 * and the game databases. The key test is date arithmetic alone; the others share a fixture with a
 * fixed clock, one Redis client for servers 1 and 2, and a record of the keys to delete. They
 * write scores straight to Redis under the key for that clock, then go through List and Clear.
 * Boss and pvp clears are checked in Redis, while idiom and curio clears must also reset a
 * database row.
 */
#include "plindor/gm/ranking/ranking.hpp"

#include "plindor/config/redis.hpp"
#include "plindor/gm/ranking/keys.hpp"
#include "plindor/schema/model/curiomake.hpp"
#include "plindor/schema/model/idiommatch.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/parse.hpp>
#include "plindor/platform/json/write.hpp"
#include <gtest/gtest.h>

#include <random>

namespace plindor::gm {
namespace {

using std::chrono::sys_days;
using namespace std::chrono;

// Noon of a local (+8) calendar day.
utility::Time LocalNoon(int y, unsigned m, unsigned d) {
  // sys_days is midnight UTC, and 04:00 UTC is 12:00 at +8, far from either end of the local day.
  return sys_days(year(y) / month(m) / day(d)) + hours(4);
}

// Boss keys name the day, idiom and curio keys the Monday of its week, and pvp keys the ISO year
// and two-digit week. Wednesday 2024-05-15 therefore gives 20240515, 20240513 and 202420. Near New
// Year the ISO year can differ from the calendar year, as in 202053 for 2021-01-01.
TEST(RankingKeys, FollowTheLocalDayWeekAndIsoWeek) {
  // The keys depend on the local zone. In UTC the last row's instant would still be 15 May and its
  // boss key would end in 20240515.
  testsupport::ScopedZone zone("Asia/Shanghai");
  struct Case {
    utility::Time at;
    const char *idiom, *boss, *curio, *pvp, *pvp_players;
  } cases[] = {
      // Wednesday
      {LocalNoon(2024, 5, 15), "idiom_ranking:20240513", "bossranking:20240515", "curio_ranking:20240513",
       "ranking_pvp:202420", "pvpplayers:202420"},
      // Sunday belongs to the week of the Monday six days before
      {LocalNoon(2024, 5, 19), "idiom_ranking:20240513", "bossranking:20240519", "curio_ranking:20240513",
       "ranking_pvp:202420", "pvpplayers:202420"},
      // Monday names itself
      {LocalNoon(2024, 5, 13), "idiom_ranking:20240513", "bossranking:20240513", "curio_ranking:20240513",
       "ranking_pvp:202420", "pvpplayers:202420"},
      // ISO week 53 of the year before
      {LocalNoon(2021, 1, 1), "idiom_ranking:20201228", "bossranking:20210101", "curio_ranking:20201228",
       "ranking_pvp:202053", "pvpplayers:202053"},
      // ISO week 1 that starts in December
      {LocalNoon(2024, 12, 30), "idiom_ranking:20241230", "bossranking:20241230", "curio_ranking:20241230",
       "ranking_pvp:202501", "pvpplayers:202501"},
      // five minutes after local midnight is already the new day (16:05 UTC the day before)
      {sys_days(year(2024) / 5 / 15) + hours(16) + minutes(5), "idiom_ranking:20240513", "bossranking:20240516",
       "curio_ranking:20240513", "ranking_pvp:202420", "pvpplayers:202420"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdiomRankingKey(c.at), c.idiom);
    EXPECT_EQ(BossRankingKey(c.at), c.boss);
    EXPECT_EQ(CurioRankingKey(c.at), c.curio);
    EXPECT_EQ(getCurrentRankingListKey(c.at), c.pvp);
    EXPECT_EQ(PvpPlayersKey(c.at), c.pvp_players);
  }
}

// Real Redis as server 1's and 2's, and the game databases of servers 1 and 2. Each test runs on
// a day of its own far in the future so that parallel runs never share ranking keys.
class Rankings : public testsupport::GameDatabases {
 protected:
  void SetUp() override {
    GameDatabases::SetUp();
    auto client = std::make_shared<redis::Client>(redis::Options{.addr = "127.0.0.1:" + std::to_string(testsupport::kRedisPort)});
    // A failed ASSERT here skips the test body, but TearDown still runs. redis_ is then null,
    // which does no harm because keys_ is empty and the delete loop never uses it.
    ASSERT_TRUE(client->Ping());
    redis_ = client;
    config::RedisClients clients;
    // Servers 1 and 2 share one client, so a score written once is seen through either of them.
    // Other servers, such as 7, get no client, which FailuresAnswerTheirText relies on.
    clients.log = client;
    clients.games[1] = client;
    clients.games[2] = client;
    config::InstallRedis(std::move(clients));
    std::random_device rd;
    // A random day from 2100 on, up to 109,500 days later, at noon local time as in LocalNoon.
    now_ = sys_days(year(2100) / 1 / 1) + days(std::uniform_int_distribution<int>(0, 300 * 365)(rd)) + hours(4);
  }
  void TearDown() override {
    for (const std::string& k : keys_) redis_->Do({"DEL", k});
    // Leaves no clients installed, so that later tests in the process do not use this fixture's
    // one.
    config::InstallRedis({});
    GameDatabases::TearDown();
  }
  // The second word must be the key, as it is in ZADD and HSET. It is recorded before the command
  // runs, so the key is deleted even if the command fails; recording it twice is harmless, since
  // DEL ignores missing keys. The ASSERT only leaves this helper, not the calling test.
  void Redis(std::vector<std::string> args) {
    keys_.push_back(args[1]);
    auto r = redis_->Do(args);
    ASSERT_TRUE(r) << r.error().message;
  }
  // A function that returns a value cannot use ASSERT, so a failure is recorded and null returned.
  // Null is also the answer for a ranking without a key; the recorded failure tells the two apart.
  boost::json::value List(RankingKind kind, std::int64_t server = 1) {
    auto r = ranking_.List(kind, server);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : boost::json::value();
  }
  std::int64_t Count(const std::string& command, const std::string& key, std::int64_t user) {
    return redis_->Do({command, key, std::to_string(user)})->integer;
  }

  testsupport::ScopedZone zone_{"Asia/Shanghai"};
  utility::Time now_;
  // The clock is asked at each call, so the ranking sees the now_ that SetUp assigns after this
  // member has been built.
  GameRanking ranking_{[this] { return now_; }};
  std::shared_ptr<redis::Client> redis_;
  std::vector<std::string> keys_;
};

TEST_F(Rankings, ListGivesTheTop100WithScaledScoresAndNicknames) {
  std::int64_t known = NewPlayerId();
  // The player lives in game database 2 while the list is asked of server 1, so the name has to
  // come from the player's own server.
  AddPlayer(2, known, 7, 2, "alice");
  Sql(2, "UPDATE player_attr SET create_time = FROM_UNIXTIME(1700000000) WHERE playerid = " + std::to_string(known));
  std::string key = IdiomRankingKey(now_);
  // List divides idiom scores by 10,000,000, so player 900150 with 1,500,000,000 shows 150, and
  // the known player's 123,456,789,000 shows 12345.6789.
  for (int i = 1; i <= 150; ++i) Redis({"ZADD", key, std::to_string(i * 10'000'000), std::to_string(900000 + i)});
  Redis({"ZADD", key, "123456789000", std::to_string(known)});

  auto v = List(RankingKind::Idiom);
  const auto& rows = v.as_array();
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(json::Serialize(rows[0]),
            R"({"id":1,"user_id":)" + std::to_string(known) + R"(,"score":12345.6789,"nickName":"alice","createtime":1700000000})");
  EXPECT_EQ(json::Serialize(rows[1]), R"({"id":2,"user_id":900150,"score":150,"nickName":"","createtime":0})");
  EXPECT_EQ(rows[99].at("id").as_int64(), 100);
  // The known player takes rank 1, so rank 2 is 900150 and each further rank is one lower: rank
  // 100 is 900150 - 98 = 900052.
  EXPECT_EQ(rows[99].at("user_id").as_int64(), 900052);

  // No key yet: no rows
  EXPECT_TRUE(List(RankingKind::Curio).is_null());

  // A player whose read fails is the list's error, not a player without a name (a newly ranked
  // one: the unknown players above are kept as missing for a while and not read again).
  Redis({"ZADD", key, "1", std::to_string(NewPlayerId())});
  // This score beats all the others, so the player is certain to be in the top 100 and has to be
  // read. The one added with score 1 stays below the cut.
  Redis({"ZADD", key, "999999999999", std::to_string(NewPlayerId())});
  Sql(1, "RENAME TABLE player_attr TO player_attr_away");
  auto failed = ranking_.List(RankingKind::Idiom, 1);
  // The table is renamed back before the first assertion, so a failing ASSERT cannot leave it away
  // for later tests.
  Sql(1, "RENAME TABLE player_attr_away TO player_attr");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("player_attr"), std::string::npos) << failed.error().message;
}

TEST_F(Rankings, PvpScoresAreCutToWholeMillionsAndItsClearEmptiesTheListedWeek) {
  std::string key = getCurrentRankingListKey(now_);
  // Pvp scores are divided by 1,000,000 and the rest is dropped, not rounded: 2500999 gives 2 and
  // 999999 gives 0.
  Redis({"ZADD", key, "2500999", "11"});
  Redis({"ZADD", key, "999999", "12"});
  Redis({"HSET", PvpPlayersKey(now_), "11", "x"});
  auto rows = List(RankingKind::Pvp).as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("score").as_int64(), 2);
  EXPECT_EQ(rows[1].at("score").as_int64(), 0);

  // Clearing must remove player 11 from both the ranking and the week's player hash, and leave
  // player 12 ranked.
  ASSERT_TRUE(ranking_.Clear(RankingKind::Pvp, 11, 1));
  rows = List(RankingKind::Pvp).as_array();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("user_id").as_int64(), 12);
  EXPECT_EQ(Count("HEXISTS", PvpPlayersKey(now_), 11), 0);
  // a player in no ranking is no failure
  EXPECT_TRUE(ranking_.Clear(RankingKind::Pvp, 99, 1));
}

TEST_F(Rankings, BossClearWorksOnTodaysKeyAndTheParticipants) {
  Redis({"ZADD", BossRankingKey(now_), "5", "21"});
  // The same player is ranked yesterday too, to show that the clear touches one day's key only.
  Redis({"ZADD", BossRankingKey(now_ - days(1)), "5", "21"});
  Redis({"HSET", kBossJoinsKey + std::string(), "21", "1"});
  // Works only directly after the HSET, since Redis() has just added this key as the last one. The
  // key carries no date, so other runs may be using the same hash.
  keys_.pop_back();  // never delete the shared participants hash itself
  ASSERT_TRUE(ranking_.Clear(RankingKind::Boss, 21, 1));
  EXPECT_TRUE(List(RankingKind::Boss).is_null());
  EXPECT_EQ(redis_->Do({"ZSCORE", BossRankingKey(now_ - days(1)), "21"})->str, "5");
  EXPECT_EQ(Count("HEXISTS", kBossJoinsKey, 21), 0);
}

TEST_F(Rankings, CurioAndIdiomClearsResetTheGameDatabase) {
  std::int64_t id = NewPlayerId();
  Sql(2, "INSERT INTO curiomake (playerid, silver, totalSilver) VALUES (" + std::to_string(id) + ", 40, 90)");
  // day, reward and the nested extra are there to show that the reset sets only dayScore and
  // sumScore to 0 and keeps the rest of the JSON.
  Sql(2, "INSERT INTO idiommatch (playerid, score) VALUES (" + std::to_string(id) +
             R"(, '{"day":3,"dayScore":50,"sumScore":900,"reward":[1,2],"extra":{"k":1}}'))");
  Redis({"ZADD", CurioRankingKey(now_), "1", std::to_string(id)});
  Redis({"ZADD", IdiomRankingKey(now_), "1", std::to_string(id)});

  ASSERT_TRUE(ranking_.Clear(RankingKind::Curio, id, 2));
  ASSERT_TRUE(ranking_.Clear(RankingKind::Idiom, id, 2));
  EXPECT_TRUE(List(RankingKind::Curio, 2).is_null());
  EXPECT_TRUE(List(RankingKind::Idiom, 2).is_null());

  auto q = query::Use(config::GDB(2));
  auto c = q.Curiomake();
  auto curio = c.Where(c.Playerid.Eq(id)).First();
  ASSERT_TRUE(curio);
  EXPECT_EQ(curio->Silver, 0);
  EXPECT_EQ(curio->TotalSilver, 0);
  auto i = q.Idiommatch();
  auto idiom = i.Where(i.Playerid.Eq(id)).First();
  ASSERT_TRUE(idiom);
  // Compared as parsed values, so the order of the fields and the spacing may change when the
  // score is written back.
  EXPECT_EQ(boost::json::parse(idiom->Score),
            boost::json::parse(R"({"day":3,"dayScore":0,"sumScore":0,"reward":[1,2],"extra":{"k":1}})"));
}

TEST_F(Rankings, FailuresAnswerTheirText) {
  std::int64_t id = NewPlayerId();
  Redis({"ZADD", IdiomRankingKey(now_), "1", std::to_string(id)});
  // The second row has neither a player nor a server and gets the player's text, so the player is
  // checked first. The last row has a ranking entry but no idiommatch row, so the database step
  // fails.
  struct Case {
    RankingKind kind;
    std::int64_t user, server;
    std::string text;
  } cases[] = {
      {RankingKind::Boss, 0, 1, "玩家ID不能为空"},
      {RankingKind::Boss, 0, 0, "玩家ID不能为空"},
      {RankingKind::Boss, 5, 0, "请选择一个有效的服务器"},
      {RankingKind::Pvp, 5, 7, "请选择一个有效的服务器"},  // no Redis for server 7
      {RankingKind::Idiom, id, 1, "record not found"},
  };
  for (const Case& c : cases) {
    auto r = ranking_.Clear(c.kind, c.user, c.server);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.text);
  }
  // the idiom ranking is left alone when the score could not be reset
  EXPECT_EQ(List(RankingKind::Idiom).as_array().size(), 1u);
  // Now the row is found but its score cannot be parsed. That must fail as well, and again leave
  // the ranking entry in place.
  Sql(1, "INSERT INTO idiommatch (playerid, score) VALUES (" + std::to_string(id) + ", 'not json')");
  EXPECT_FALSE(ranking_.Clear(RankingKind::Idiom, id, 1));
  EXPECT_EQ(List(RankingKind::Idiom).as_array().size(), 1u);

  for (std::int64_t server : {0, -1, 7}) {
    auto r = ranking_.List(RankingKind::Boss, server);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "请选择一个有效的服务器");
  }
}

}  // namespace
}  // namespace plindor::gm
