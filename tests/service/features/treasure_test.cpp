// The treasure reports on a real database: the daily list's merge, the player-cache scans read
// cold and then from the cache row, and the reads that must store nothing.
#include "plindor/service/features/treasure.hpp"

#include "plindor/config/db.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/service/core/report_cache.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/zone.hpp"

#include "plindor/platform/json/write.hpp"
#include <boost/json/value_from.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace plindor::service {
namespace {

// Kind 5, star 3, level 5.
constexpr std::int64_t kSword = 10050003005;

// Checks the treasure reports in two groups. The daily list merges report_day_treasure rows per
// date and adds active counts from report_day_basic; the star, level, role and player-level
// reports scan player_cache and keep their answer in the cache table. The scan tests therefore
// follow an order: write players, read once, change the players, read again, and see whether the
// old answer or a new one comes back. CacheRows shows directly whether a row was stored.
class TreasureDb : public testsupport::GameAndBackendDatabases {
 protected:
  void SetUp() override {
    GameAndBackendDatabases::SetUp();
    // The sword has Id 5, the kind held in kSword. The role's Id and Type differ on purpose of the
    // lookup: players' roleId values are matched with Type, so roleId 2 finds this role.
    gmdata::Treasures = std::vector<gmdata::Treasure>{{.Id = 5, .Quality = 1, .Name = "剑"}, {.Id = 6, .Name = "盾"}};
    gmdata::Roles = std::vector<gmdata::Role>{{.Id = 1, .Name = "战士", .Type = 2}};
  }
  // The design lists are global and would otherwise carry over into later tests.
  void TearDown() override {
    gmdata::Treasures.reset();
    gmdata::Roles.reset();
    GameAndBackendDatabases::TearDown();
  }
  template <class... A>
  void Run(fmt::format_string<A...> f, A&&... a) {
    auto r = orm::DB(config::DB()).Exec(fmt::format(f, std::forward<A>(a)...));
    ASSERT_TRUE(r) << r.error().message;
  }
  // Counts the cache rows under a key. The count starts at -1, so a failed query can't pass for a
  // key with no row. The column name needs its backticks because KEY is a reserved word in MySQL.
  std::int64_t CacheRows(const std::string& key) {
    std::int64_t n = -1;
    auto r = orm::DB(config::DB()).Raw("SELECT COUNT(*) FROM cache WHERE `key` = ?", key).Scan(n);
    EXPECT_TRUE(r) << r.error().message;
    return n;
  }
  // The treasures JSON is passed as an argument, so it needs no doubled braces here, unlike text
  // written straight into a Run format string.
  void Player(std::int64_t id, int server, int level, const std::string& treasures) {
    Run("INSERT INTO player_cache (id, playerid, server_id, level, treasures) VALUES ({}, {}, {}, {}, '{}')", id, id,
        server, level, treasures);
  }
  static std::string Json(const auto& v) { return json::Serialize(boost::json::value_from(v)); }
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

TEST(TreasureOutput, ItemTotalsMergeUnderTheirKeys) {
  struct Case {
    std::vector<std::string> outputs;
    std::map<std::string, std::int64_t> merged;
    bool ok = true;
  };
  // The cases cover addition (2 + 3 = 5 under d:5), the three forms of no output, and three
  // failures. When the second item of a list is malformed, the first isn't added either. A sum
  // past the 64-bit maximum fails and leaves the earlier total as it was.
  for (const Case& c : std::vector<Case>{
           {{R"([{"item_id":5,"total_count":2}])", R"([{"item_id":5,"total_count":3},{"item_id":7,"total_count":1}])"},
            {{"d:5", 5}, {"d:7", 1}}},
           {{"", "null", "[]"}, {}},
           {{R"({"item_id":5})"}, {}, false},
           {{R"([{"item_id":5,"total_count":1},{"item_id":"x","total_count":1}])"}, {}, false},
           {{R"([{"item_id":1,"total_count":9223372036854775807}])", R"([{"item_id":1,"total_count":1}])"},
            {{"d:1", 9223372036854775807}}, false},
       }) {
    std::map<std::string, std::int64_t> into;
    bool ok = true;
    // The call stands before && ok so that it still runs after an earlier failure; the other way
    // round, later outputs would be skipped.
    for (const std::string& o : c.outputs) ok = AddTreasureOutput(o, into).has_value() && ok;
    EXPECT_EQ(ok, c.ok) << c.outputs[0];
    EXPECT_EQ(into, c.merged) << c.outputs[0];
  }
}

TEST_F(TreasureDb, DailyListMergesTheChannelsOfADate) {
  // The JSON braces are doubled because this text is itself a format string. A NULL output stands
  // for a date on which nothing was handed out.
  Run("INSERT INTO report_day_treasure (date, channel_id, server_id, player_count, output) VALUES "
      "('2024-03-05', 'a', 1, 2, '[{{\"item_id\":5,\"total_count\":2}}]'), "
      "('2024-03-05', 'b', 2, 3, '[{{\"item_id\":5,\"total_count\":3}},{{\"item_id\":7,\"total_count\":1}}]'), "
      "('2024-03-04', 'a', 1, 1, NULL), ('2024-03-06', 'a', 1, 9, NULL)");
  // Each date's active players: every channel, server and flag of report_day_basic.
  Run("INSERT INTO report_day_basic (date, channel_id, server_id, flag, active_count, new_count, old_count, "
      "new_duration, active_duration, active_1_day, active_2_day, active_3_day, active_4_day, active_5_day, "
      "active_6_day, active_7_day, active_14_day, active_30_day, created_at, updated_at) VALUES "
      "('2024-03-05', 'a', 1, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), "
      "('2024-03-05', 'b', 2, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), "
      "('2024-03-06', 'a', 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
  // The end day is excluded, so 2024-03-06 and its 9 players are absent.
  auto days = Treasure.QueryTreasureLog({{.Day = "2024-03-04", .EndDay = "2024-03-06"}});
  ASSERT_TRUE(days) << days.error().message;
  // The two rows of 2024-03-05 become one with 2 + 3 = 5 players and 20 + 7 = 27 active ones. It
  // keeps the channel of the first row, while id, server and raw output are blanked. 2024-03-04
  // has no basic row and still appears, with 0 active.
  EXPECT_EQ(Json(*days),
            R"([{"id":0,"date":"2024-03-05","channel_id":"a","server_id":0,"player_count":5,"output":"",)"
            R"("TreasureOutput":{"d:5":5,"d:7":1},"active_count":27},)"
            R"({"id":0,"date":"2024-03-04","channel_id":"a","server_id":0,"player_count":1,"output":"",)"
            R"("TreasureOutput":{},"active_count":0}])");

  // Active counts that can't be read, or a channel group that can't be, fail the list.
  struct Away {
    const char* away;
    const char* back;
    const char* channel;
  } aways[] = {
      {"ALTER TABLE report_day_basic RENAME COLUMN active_count TO active_away",
       "ALTER TABLE report_day_basic RENAME COLUMN active_away TO active_count", ""},
      {"ALTER TABLE channel RENAME COLUMN type TO type_away", "ALTER TABLE channel RENAME COLUMN type_away TO type", "1"},
  };
  // Each pass breaks one column that the list depends on. The second needs channel group 1, since
  // that filter is what reads the channel table.
  for (const Away& a : aways) {
    // The statement is known only at run time, while fmt checks its format string at compile time,
    // so it goes in as an argument.
    Run("{}", a.away);
    auto failed = Treasure.QueryTreasureLog({{.ChannelId = a.channel, .Day = "2024-03-04", .EndDay = "2024-03-06"}});
    // Undone before the assertion, which would otherwise leave the test with the column still
    // renamed.
    Run("{}", a.back);
    ASSERT_FALSE(failed) << a.away;
    EXPECT_EQ(failed.error().code, 1054) << failed.error().message;
  }
}

TEST_F(TreasureDb, ScansReadColdOnceThenFromTheCacheRow) {
  // One sword worn by role 2 and one with roleId 0, which counts for stars and levels but not as
  // worn by a role.
  const std::string both = fmt::format(R"([{{"roleId":2,"tId":{0}}},{{"roleId":0,"tId":{0}}}])", kSword);
  Player(1, 1, 20, both);
  Player(2, 2, 20, fmt::format(R"([{{"roleId":2,"tId":{}}}])", kSword));
  Player(3, 1, 10, both);  // level 10 and below are not scanned
  Player(4, 1, 30, R"([{"roleId":2,"tId":1}])");  // no design name: not counted

  auto stars = Treasure.Star(1);
  ASSERT_TRUE(stars) << stars.error().message;
  // There is a line for each star from 1 to 20, so index 2 is star 3. Only player 1 counts on
  // server 1, with two swords; the shield is listed with 0.
  ASSERT_EQ(stars->size(), 20u);
  EXPECT_EQ(Json((*stars)[2]), R"({"star":3,"treasures":{"剑":2,"盾":0}})");
  EXPECT_EQ(CacheRows("TreasureStar:ServerId:1"), 1);

  // Server 0 means all servers: two swords of player 1 and one of player 2 make 3 at level 5.
  auto levels = Treasure.Level({.StartLevel = 4, .EndLevel = 6, .ServerId = 0});
  ASSERT_TRUE(levels);
  EXPECT_EQ(Json(*levels), R"([{"level":4,"treasures":{"剑":0,"盾":0}},{"level":5,"treasures":{"剑":3,"盾":0}},)"
                           R"({"level":6,"treasures":{"剑":0,"盾":0}}])");
  auto wear = Treasure.RoleWear();
  ASSERT_TRUE(wear);
  // Players 1 and 2 each have one sword on role 2. Unlike the star and level lines, this one
  // leaves out treasures with no count.
  EXPECT_EQ(Json(*wear), R"([{"role":2,"roleName":"战士","treasures":{"剑":2}}])");

  // The players change; the day's answers stay those of the cache rows.
  Run("DELETE FROM player_cache");
  EXPECT_EQ(Json(*Treasure.Star(1)), Json(*stars));
  // A range not asked for before is still answered with the 3 swords of the deleted players: what
  // is cached is the scan of a server, and the range is cut from it afterwards.
  auto other_range = Treasure.Level({.StartLevel = 5, .EndLevel = 5});
  ASSERT_TRUE(other_range);
  EXPECT_EQ(Json(*other_range), R"([{"level":5,"treasures":{"剑":3,"盾":0}}])");
  EXPECT_EQ(Json(*Treasure.RoleWear()), Json(*wear));
}

TEST_F(TreasureDb, FailedOrEmptyScansStoreNothing) {
  Player(1, 1, 20, fmt::format(R"([{{"roleId":2,"tId":{}}}])", kSword));
  gmdata::Roles.reset();  // no design role: an empty role list
  auto wear = Treasure.RoleWear();
  ASSERT_TRUE(wear);
  EXPECT_TRUE(wear->empty());
  // An empty answer is a success but isn't stored, so it can't stand in for the real one once the
  // design list is there.
  EXPECT_EQ(CacheRows("TreasureRoleWear"), 0);

  // One player whose treasures are not a list fails the whole scan, even though player 1 is
  // readable; a partial count is not returned.
  Player(2, 1, 20, R"({"not":"a list"})");
  EXPECT_FALSE(Treasure.Star(1));
  EXPECT_EQ(CacheRows("TreasureStar:ServerId:1"), 0);

  Run("DROP TABLE player_cache");
  // Server 2 has not been asked for in this test, so no cached answer can hide the failed read.
  EXPECT_FALSE(Treasure.Level({.StartLevel = 1, .EndLevel = 5, .ServerId = 2}));
  EXPECT_EQ(CacheRows("TreasureLevel:ServerId:2"), 0);
  // A failed player-level read is an error, not a range of zeros, and is not kept for the day.
  forms::TreasurePlayerLevelReq range;
  range.StartLevel = 1;
  range.EndLevel = 2;
  EXPECT_FALSE(Treasure.PlayerLevel(range));
  EXPECT_EQ(CacheRows(UKey("PlayerLevel", range)), 0);
}

TEST_F(TreasureDb, PlayerLevelsFillTheRangeAndKeyOnTheWholeForm) {
  Player(1, 1, 6, fmt::format(R"([{{"roleId":0,"tId":{0}}},{{"roleId":0,"tId":{0}}}])", kSword));
  Player(2, 1, 6, fmt::format(R"([{{"roleId":0,"tId":{}}}])", kSword));
  forms::TreasurePlayerLevelReq req;
  req.StartLevel = 5;
  req.EndLevel = 7;
  auto levels = Treasure.PlayerLevel(req);
  ASSERT_TRUE(levels) << levels.error().message;
  // Player 1 has two treasures and player 2 has one, which makes 3 at level 6. This report counts
  // players of level 10 and below, which the star scan leaves out.
  EXPECT_EQ(Json(*levels), R"([{"level":5,"totalTreasures":0},{"level":6,"totalTreasures":3},)"
                           R"({"level":7,"totalTreasures":0}])");
  req.Page = 2;  // another key: computed again, from the changed table
  Run("DELETE FROM player_cache WHERE id = 2");
  EXPECT_EQ((*Treasure.PlayerLevel(req))[1].TotalTreasures, 2);

  // The start is now above the end of 7, which gives an empty answer and not an error.
  req.StartLevel = 8;
  EXPECT_TRUE(Treasure.PlayerLevel(req)->empty());
  // This range holds 2^32 levels, a number that wraps to 0 in 32 bits, so the width must be
  // computed in a wider type for the bound to catch it.
  req.StartLevel = std::numeric_limits<std::int32_t>::min();
  req.EndLevel = std::numeric_limits<std::int32_t>::max();
  EXPECT_FALSE(Treasure.PlayerLevel(req));
  // 10 000 levels are answered, one line each; one more is refused.
  req.StartLevel = 1;
  req.EndLevel = 10000;
  auto widest = Treasure.PlayerLevel(req);
  ASSERT_TRUE(widest) << widest.error().message;
  EXPECT_EQ(widest->size(), 10000u);
  req.EndLevel = 10001;
  auto refused = Treasure.PlayerLevel(req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "等级范围不能超过 10000");
}

}  // namespace
}  // namespace plindor::service
