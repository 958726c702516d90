// The gem reports on a real database: the daily averages and valid figure, the newest part
// snapshot, and the level distribution's shares.
#include "plindor/service/features/gem.hpp"

#include "plindor/config/db.hpp"
#include "tests/support/game_databases.hpp"

#include "plindor/platform/json/write.hpp"
#include <boost/json/value_from.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace plindor::service {
namespace {

// Runs the gem reports against a real database, comparing them with figures worked out by hand.
// Day and Run fill the report tables; a test then asks for the daily log through GemOnMarch8,
// whose fixed clock decides what today and yesterday are, or for the distribution and part
// snapshot through Gem. The level parser is tested apart, without a database. A statement that
// fails in Run marks the test as failed but returns only from Run, so the test body goes on.
class GemDb : public testsupport::GameAndBackendDatabases {
 protected:
  template <class... A>
  void Run(fmt::format_string<A...> f, A&&... a) {
    auto r = orm::DB(config::DB()).Exec(fmt::format(f, std::forward<A>(a)...));
    ASSERT_TRUE(r) << r.error().message;
  }
  // part6 is fixed at 3, so a date with two rows sums to 6 there. The JSON of output1 goes in as
  // an argument, so its braces are not read as format fields.
  void Day(const char* date, int server, int players, int part1, const char* output1) {
    Run("INSERT INTO report_day_gem (date, server_id, player_count, output, part1, part2, part3, part4, part5, part6, "
        "part_output1, part_output2, part_output3, part_output4, part_output5, part_output6) VALUES "
        "('{}', {}, {}, 0, {}, 0, 0, 0, 0, 3, '{}', '', 'null', '', '', '')",
        date, server, players, part1, output1);
  }
};

// 2024-03-08 12:00 in +08:00.
const sGem GemOnMarch8([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1709870400)); });

TEST_F(GemDb, DailyGemsAverageInHundredthsAndDivideByOneForFewPlayers) {
  Day("2024-03-06", 1, 100, 250, "");
  Day("2024-03-06", 2, 200, 0, "");
  Day("2024-03-07", 1, 1, 7, "");
  Day("2024-03-08", 1, 9, 9, "");  // today: the excluded end
  // Only 2024-03-06 has a basic row, so 2024-03-07 must keep its place in the report with a valid
  // figure of 0.
  Run("INSERT INTO report_day_basic (date, channel_id, server_id, flag, new_count, valid_count, active_count, "
      "old_count, new_duration, valid_duration, active_duration, active_1_day, active_2_day, active_3_day, "
      "active_4_day, active_5_day, active_6_day, active_7_day, active_14_day, active_30_day, created_at, updated_at) "
      "VALUES ('2024-03-06', '0', 1, 0, 5, 10, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");

  auto gems = GemOnMarch8.QueryGemLog({{.Day = "2024-03-01"}});
  ASSERT_TRUE(gems) << gems.error().message;
  EXPECT_EQ(json::Serialize(gems->at("info").at("days")), R"(["2024-03-07","2024-03-06"])");
  // The averages in info are whole hundredths: 7 x 100 / 1 = 700, and 250 x 100 / 300 gives 83.
  // The rows carry the same figures as 7 and 0.83.
  EXPECT_EQ(json::Serialize(gems->at("info").at("avgPart1")), "[700,83]");
  EXPECT_EQ(json::Serialize(gems->at("info").at("avgPart6")), "[300,2]");
  EXPECT_EQ(json::Serialize(gems->at("info").at("validCount")), "[0,25]");
  EXPECT_EQ(json::Serialize(gems->at("rows").at(1)),
            R"({"days":"2024-03-06","players":300,"validCount":25,"part1":250,"part2":0,"part3":0,"part4":0,)"
            R"("part5":0,"part6":6,"avgPart1":0.83,"avgPart2":0,"avgPart3":0,"avgPart4":0,"avgPart5":0,)"
            R"("avgPart6":0.02})");
  // as_double throws on a number held as an integer, so this also checks that a whole average is
  // kept as a double.
  EXPECT_EQ(gems->at("rows").at(0).at("avgPart1").as_double(), 7);

  // An empty form means yesterday alone, which leaves the single player of 2024-03-07.
  auto yesterday = GemOnMarch8.QueryGemLog({});
  ASSERT_TRUE(yesterday);
  EXPECT_EQ(json::Serialize(yesterday->at("info").at("players")), "[1]");
  // The end day is excluded, so two equal days span nothing, and rows is then null, not an empty
  // array.
  auto none = GemOnMarch8.QueryGemLog({{.Day = "2024-03-06", .EndDay = "2024-03-06"}});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->at("rows").is_null());
}

TEST(GemOutputs, LevelsAddUpPerTypeWithinZeroToSix) {
  struct Case {
    std::string output;
    std::vector<std::int64_t> counts;  // levels 0 to 6 of type 1
    bool ok;
  };
  // Levels outside 0 to 6 are dropped without an error, while JSON that isn't an object fails and
  // adds nothing.
  for (const Case& c : std::vector<Case>{
           {R"({"1":3,"2":1})", {0, 3, 1, 0, 0, 0, 0}, true},
           {R"({"0":2,"6":1,"7":9,"-1":4})", {2, 0, 0, 0, 0, 0, 1}, true},
           {"", {0, 0, 0, 0, 0, 0, 0}, true},
           {"null", {0, 0, 0, 0, 0, 0, 0}, true},
           {"[1]", {0, 0, 0, 0, 0, 0, 0}, false},
       }) {
    // Six types of seven levels make 42 rows, at (type - 1) x 7 + level, so type 1 fills rows 0 to
    // 6.
    std::vector<GemStatRow> rows(42);
    std::vector<std::int64_t> totals(6);
    EXPECT_EQ(AddGemOutputs({c.output, "", "", "", "", ""}, rows, totals).has_value(), c.ok) << c.output;
    std::vector<std::int64_t> counts;
    for (int level = 0; level <= 6; ++level) counts.push_back(rows[level].Count);
    EXPECT_EQ(counts, c.counts) << c.output;
  }
}

TEST_F(GemDb, DistributionSharesAndNewestSnapshot) {
  Day("2024-03-06", 1, 1, 0, R"({"1":2,"2":1})");
  Day("2024-03-07", 2, 1, 0, R"({"1":1})");
  // Server 0 takes both servers and both dates. Type 1 has 2 + 1 = 3 gems at level 1 and 1 at
  // level 2; its level 0 row shows the total of 4. The shares are 3 / 4 = 75 and 1 / 4 = 25.
  auto all = Gem.Stat(0);
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 42u);
  EXPECT_EQ(json::Serialize(boost::json::value_from((*all)[0])),
            R"({"index":1,"name":"攻击宝石","level":0,"count":4,"ratio":0})");
  EXPECT_EQ((*all)[1].Ratio, 75);
  EXPECT_EQ((*all)[2].Ratio, 25);
  EXPECT_EQ((*all)[7].Count, 0);  // type 2 has no gems
  // A type whose total is 0 gets a ratio of 0, with no division by that total.
  EXPECT_EQ((*all)[8].Ratio, 0);
  auto one = Gem.Stat(1);
  ASSERT_TRUE(one);
  // Server 1 alone has 2 of its 3 gems at level 1, rounded to two places.
  EXPECT_EQ((*one)[1].Ratio, 66.67);

  EXPECT_EQ(Gem.PartStat(1).msg, "查询出错 lists");  // a server without rows
  Run("INSERT INTO gem_stat (server_id, part, slot1, slot2, slot3, slot4, lv1, lv2, lv3, lv4, lv5, lv6, date) VALUES "
      "(1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, '2024-03-06'), (1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, '2024-03-07'), "
      "(1, 9, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, '2024-03-07'), (2, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, '2024-03-08')");
  // The newest date is sought within the server: the later row of server 2 must not hide the two
  // that server 1 has on 2024-03-07.
  auto snap = Gem.PartStat(1);
  ASSERT_EQ(snap.code, 0) << snap.msg;
  const auto& list = snap.data->at("list").as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("slot1").as_int64(), 2);
  EXPECT_EQ(list[0].at("name").as_string(), "头盔");
  // Part 9 has no name, yet its row stays in the list.
  EXPECT_EQ(list[1].at("name").as_string(), "");
  EXPECT_EQ(snap.data->at("pageSize").as_int64(), 1);
}

}  // namespace
}  // namespace plindor::service
