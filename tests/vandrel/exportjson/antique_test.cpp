/*
 * Checks the antique and curio extractors, from single tables to pairs of tables joined into one
 * output. A test stores its tables through the fixture, calls an extractor with their input paths
 * and compares the output named after the first table. The upgrade extractor also returns its
 * levels, and the appraisal extractor takes them as an argument, so the upgrade table has to be
 * extracted first. Cells of the wrong shape end in different ways: some become null, some raise
 * Fault, and an unreadable probability ends the process.
 */
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/antique.hpp"
#include "vandrel/exportjson/antique_upgrade.hpp"
#include "vandrel/exportjson/curio_box.hpp"
#include "vandrel/exportjson/curio_evaluate.hpp"
#include "vandrel/exportjson/curio_event.hpp"
#include "vandrel/exportjson/curio_exchange.hpp"
#include "vandrel/exportjson/fault.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;
using Strings = std::vector<std::string>;

// GoogleTest builds a new fixture object for each test, so root_ is not shared between them;
// within one test, tables stay in place until Table overwrites them, and later calls rely on that.
class Antiques : public ::testing::Test {
 protected:
  void Table(const std::string& name, const std::string& content) { root_.Write(root_.In(name), content); }
  std::string Out(const std::string& name) { return root_.Read(root_.Out(name)); }
  std::string In(const std::string& name) { return root_.In(name); }
  WorkRoot root_;
};

TEST_F(Antiques, PartsPricesAndNextLevels) {
  // The next level is looked up by the same type and level + 1. For 31 (type 3, level 4) both 32
  // and 33 fit, and the earlier row, 32, is taken. For 41 the match has id 0, which reads the same
  // as having no next level. A price needs exactly two numbers: one or three give null here, not a
  // Fault.
  Table("antique.json", R"([
    {"antiques_id":31,"antiques_type":3,"antiques_level":4,"is_synthesis":1,"price":[1001,5],"synthetiseRewardProbability":"0.25"},
    {"antiques_id":32,"antiques_type":3,"antiques_level":5,"price":[1001],"synthetiseRewardProbability":""},
    {"antiques_id":33,"antiques_type":3,"antiques_level":5,"price":[1001,5,1]},
    {"antiques_id":41,"antiques_type":4,"antiques_level":1},
    {"antiques_id":0,"antiques_type":4,"antiques_level":2}
  ])");
  ExtractAntique(In("antique.json"));
  EXPECT_EQ(Out("antique.json"),
            R"([{"Id":31,"Type":3,"Level":4,"IsCombine":1,"RewardProbability":0.25,"Price":{"id":1001,"count":5},"NextLevelId":32},)"
            R"({"Id":32,"Type":3,"Level":5,"IsCombine":0,"RewardProbability":0,"Price":null,"NextLevelId":0},)"
            R"({"Id":33,"Type":3,"Level":5,"IsCombine":0,"RewardProbability":0,"Price":null,"NextLevelId":0},)"
            R"({"Id":41,"Type":4,"Level":1,"IsCombine":0,"RewardProbability":0,"Price":null,"NextLevelId":0},)"
            R"({"Id":0,"Type":4,"Level":2,"IsCombine":0,"RewardProbability":0,"Price":null,"NextLevelId":0}])"
            "\n");
  ExtractAntique(In("none.json"));
  EXPECT_EQ(Out("none.json"), "null\n");
  Table("antique.json", R"([{"antiques_id":1,"synthetiseRewardProbability":"abc"}])");
  // An unreadable probability exits with code 1, so the call has to run as a death test in a child
  // process. The empty pattern puts no condition on what goes to stderr, while an empty
  // probability text, as in row 32 above, counts as 0.
  EXPECT_EXIT(ExtractAntique(In("antique.json")), ::testing::ExitedWithCode(1), "");
}

TEST_F(Antiques, UpgradeLevelsByKeyWithoutCollisions) {
  // The key is type x 1000 + level, so type 1 at level 1000 would land on 2000, the key of type 2
  // at level 0, and type 5 at level -1 would land on 4999, the place of type 4 at level 999. Such
  // rows are refused. Key 1002 comes twice and the later row, with cd 60, wins.
  Table("antiqueUpgrade.json", R"([
    {"antiques_id":1,"level":1000,"upgrade_cost":[7,30]},
    {"antiques_id":2,"level":0,"upgrade_cost":[7,30],"show_reward":[1001,1]},
    {"antiques_id":1,"level":999,"upgrade_cost":[]},
    {"antiques_id":1,"level":2},
    {"antiques_id":1,"level":2,"cd":60},
    {"antiques_id":10,"level":11},
    {"antiques_id":1,"level":3},
    {"antiques_id":5,"level":-1}
  ])");
  LogCapture log;
  model::CurioLevels levels = ExtractAntiqueEnd(In("antiqueUpgrade.json"));
  auto level = [](std::int64_t key, std::int64_t type, std::int64_t lv, const std::string& cost, const std::string& reward,
                  std::int64_t cd, std::int64_t next) {
    return "\"" + std::to_string(key) + R"(":{"TypeLevelId":)" + std::to_string(key) + R"(,"Type":)" + std::to_string(type) +
           R"(,"Level":)" + std::to_string(lv) + R"(,"Cost":)" + cost + R"(,"Reward":)" + reward + R"(,"RewardSpan":)" +
           std::to_string(cd) + R"(,"NextLevel":)" + std::to_string(next) + "}";
  };
  // keys in text order: 10011 before 1002
  EXPECT_EQ(Out("antiqueUpgrade.json"), "{" + level(10011, 10, 11, "null", "null", 0, 0) + "," +
                                            level(1002, 1, 2, "null", "null", 60, 1003) + "," +
                                            level(1003, 1, 3, "null", "null", 0, 0) + "," +
                                            level(1999, 1, 999, "null", "null", 0, 0) + "," +
                                            level(2000, 2, 0, R"({"id":7,"count":30})", R"({"id":1001,"count":1})", 0, 0) +
                                            "}\n");
  // Eight rows, less two refused and one overwritten duplicate, leave five levels.
  EXPECT_EQ(levels.size(), 5u);
  EXPECT_EQ(log.Lines(),
            (Strings{"info: antiqueUpgrade.json Decoder success",
                     "error: antiqueUpgrade.json antiques_id 1 level 1000: type x 1000 + level is no key of its own "
                     "(levels 0 to 999), row left out",
                     "error: antiqueUpgrade.json antiques_id 5 level -1: type x 1000 + level is no key of its own "
                     "(levels 0 to 999), row left out",
                     "info: Encoder success"}));
  EXPECT_TRUE(ExtractAntiqueEnd(In("none.json")).empty());
  EXPECT_EQ(Out("none.json"), "{}\n");
}

TEST_F(Antiques, BoxesOpenWithinTheirCoolDown) {
  // OpenNum is CD divided by cost_time, cut toward zero: 7/2 gives 3, -7/2 gives -3 and 7/9 gives
  // 0. The single number in speed_up makes no pair, so SpeedCost is null.
  Table("antiqueBox.json", R"([
    {"box_type":1,"cost_energy":5,"cost_time":2,"CD":7,"get_item":[1001,1],"speed_up":[1002]},
    {"box_type":2,"cost_time":2,"CD":-7},
    {"box_type":3,"cost_time":9,"CD":7}
  ])");
  ExtractCurioBox(In("antiqueBox.json"));
  EXPECT_EQ(Out("antiqueBox.json"),
            R"([{"Type":1,"EnergyCost":5,"OpenNum":3,"CD":7,"Material":{"id":1001,"count":1},"SpeedCost":null},)"
            R"({"Type":2,"EnergyCost":0,"OpenNum":-3,"CD":-7,"Material":null,"SpeedCost":null},)"
            R"({"Type":3,"EnergyCost":0,"OpenNum":0,"CD":7,"Material":null,"SpeedCost":null}])"
            "\n");
  // A cost_time of 0 would divide by zero, so it raises Fault before anything is written, and the
  // file of the previous call can still be read below.
  Table("antiqueBox.json", R"([{"box_type":1,"cost_time":0,"CD":7}])");
  EXPECT_THROW(ExtractCurioBox(In("antiqueBox.json")), Fault);
  EXPECT_NE(Out("antiqueBox.json").find(R"("OpenNum":3)"), std::string::npos);  // untouched
}

TEST_F(Antiques, AppraisalSumsTheUpgradeCosts) {
  // Max for type 1 is 31: 30 from the cost of level 1 and 1 more for level 2, which has no cost.
  // Type 2 has one level costing 5, so 5. Type 9 has a level but no appraisal row and does not
  // appear in the output.
  Table("antiqueUpgrade.json", R"([{"antiques_id":1,"level":1,"upgrade_cost":[7,30]},{"antiques_id":1,"level":2},
                                   {"antiques_id":2,"level":1,"upgrade_cost":[7,5]},{"antiques_id":9,"level":1}])");
  Table("antiqueAppraisal.json", R"([{"antiques_id":1,"weight":10},{"antiques_id":1,"weight":20},{"antiques_id":3,"weight":5},
                                     {"antiques_id":2,"weight":1}])");
  Table("antiqueAppraisalCost.json", R"([
    {"key":"antiqueAppraisalCost","format":"ARRS","value":"[[1001,10,9],[1002,1]]"},
    {"key":"antiqueShowBaseReward","format":"FLOAT","value":"0.25"},
    {"key":"antiqueShowBaseRewardCD","format":"INT","value":"60"},
    {"key":"other","format":"STRING","value":"x"}
  ])");
  model::CurioLevels levels = ExtractAntiqueEnd(In("antiqueUpgrade.json"));
  ExtractCurioEvaluate(In("antiqueAppraisal.json"), In("antiqueAppraisalCost.json"), levels);
  // Of two rows with the same id the first carries the sum and the second gets 0, as does id 3,
  // which has no levels. The third number of the cost [1001,10,9] is dropped.
  EXPECT_EQ(Out("antiqueAppraisal.json"),
            R"({"Cost":[{"id":1001,"count":10},{"id":1002,"count":1}],)"
            R"("Outs":[{"Id":1,"Weight":10,"Max":31},{"Id":1,"Weight":20,"Max":0},{"Id":3,"Weight":5,"Max":0},)"
            R"({"Id":2,"Weight":1,"Max":5}],"ShowBaseReward":0.25,"ShowHotCD":60})"
            "\n");
  // no saved output of the settings table
  EXPECT_FALSE(std::filesystem::exists(root_.Out("antiqueAppraisalCost.json")));

  // With both tables gone and no levels, a complete record is still written, its lists null and
  // its numbers 0.
  ExtractCurioEvaluate(In("none.json"), In("none2.json"), {});
  EXPECT_EQ(Out("none.json"), R"({"Cost":null,"Outs":null,"ShowBaseReward":0,"ShowHotCD":0})"
                              "\n");
}

TEST_F(Antiques, AppraisalSettingsOfAnotherShapeAreAFault) {
  // The format has to match the key: the cool-down wants INT, the base reward FLOAT and the cost a
  // list of lists. The last table has the right format, but its inner list lacks the count. No
  // appraisal table is stored in this test, so the faults come from the settings.
  const char* tables[] = {
      R"([{"key":"antiqueShowBaseRewardCD","format":"FLOAT","value":"60"}])",
      R"([{"key":"antiqueShowBaseReward","format":"INT","value":"1"}])",
      R"([{"key":"antiqueAppraisalCost","format":"INTARR","value":"[1001,10]"}])",
      R"([{"key":"antiqueAppraisalCost","format":"INTARRS","value":"[[1001]]"}])",
  };
  for (const char* t : tables) {
    Table("antiqueAppraisalCost.json", t);
    EXPECT_THROW(ExtractCurioEvaluate(In("antiqueAppraisal.json"), In("antiqueAppraisalCost.json"), {}), Fault) << t;
  }
  // a list cell that does not read gives no settings at all
  Table("antiqueAppraisalCost.json", R"([{"key":"antiqueShowBaseRewardCD","format":"INT","value":"60"},
                                         {"key":"antiqueAppraisalCost","format":"INTARRS","value":"[[1.5]]"}])");
  // Unlike the tables above, this one raises nothing, but the cool-down of 60, which reads well by
  // itself, is lost along with the bad cell and comes out as 0.
  ExtractCurioEvaluate(In("antiqueAppraisal.json"), In("antiqueAppraisalCost.json"), {});
  EXPECT_EQ(Out("antiqueAppraisal.json"), R"({"Cost":null,"Outs":null,"ShowBaseReward":0,"ShowHotCD":0})"
                                          "\n");
}

TEST_F(Antiques, EventsAndTheirRewardsByLevel) {
  // The key "dropped" does not reach the output. An empty list stays [] while a missing one
  // becomes null, so the two remain distinguishable.
  Table("antiqueEvent.json", R"([{"serial_number":1,"cost":[[1,2]],"city":["北京"],"other":[],"dropped":9},{"serial_number":2}])");
  // Rewards are gathered by level in the order the levels first appear: level 2 comes before level
  // 1 and takes in the third row as its second item. The 9 after id and count is ignored.
  Table("antiqueEventReward.json", R"([{"antiques_level":2,"reward":[[1001,1,9]],"weight":5},{"antiques_level":1,"weight":6},
                                       {"antiques_level":2,"reward":[[1002,2],[1003,3]],"weight":7}])");
  ExtractCurioEvent(In("antiqueEvent.json"), In("antiqueEventReward.json"));
  EXPECT_EQ(Out("antiqueEvent.json"),
            R"({"Events":[{"serial_number":1,"cost":[[1,2]],"city":["北京"],"other":[]},)"
            R"({"serial_number":2,"cost":null,"city":null,"other":null}],)"
            R"("Rewards":[{"Level":2,"Items":[{"Materials":[{"id":1001,"count":1}],"Weight":5},)"
            R"({"Materials":[{"id":1002,"count":2},{"id":1003,"count":3}],"Weight":7}]},)"
            R"({"Level":1,"Items":[{"Materials":null,"Weight":6}]}]})"
            "\n");
  ExtractCurioEvent(In("none.json"), In("none2.json"));
  EXPECT_EQ(Out("none.json"), R"({"Events":null,"Rewards":null})"
                              "\n");
  // The event table from above is still in place, so the reward without a count is what raises the
  // Fault.
  Table("antiqueEventReward.json", R"([{"antiques_level":2,"reward":[[1001]]}])");
  EXPECT_THROW(ExtractCurioEvent(In("antiqueEvent.json"), In("antiqueEventReward.json")), Fault);
}

TEST_F(Antiques, ExchangePricesJoinEveryEntryOfTheirNumber) {
  // Goods and prices are joined on number. Both goods numbered 1 receive the same two prices,
  // number 2 has none and gets null, and the price for number 9 matches no goods and is left out.
  Table("antiqueExchange.json", R"([{"number":1,"goods":[1001,5,9],"weight":3,"count":2,"minShowLevel":4},
                                    {"number":2,"goods":[1002,1]},{"number":1,"goods":[1003,1]}])");
  Table("antiqueExchangePrice.json", R"([{"number":1,"times":1,"price":[1002,10]},{"number":9,"times":1,"price":[1002,1]},
                                         {"number":1,"times":2,"price":[1002,20]}])");
  LogCapture log;
  ExtractCurioExchange(In("antiqueExchange.json"), In("antiqueExchangePrice.json"));
  const std::string prices = R"([{"Times":1,"Price":{"id":1002,"count":10}},{"Times":2,"Price":{"id":1002,"count":20}}])";
  EXPECT_EQ(Out("antiqueExchange.json"),
            R"([{"Id":1,"Weight":3,"DayCount":2,"MinLevel":4,"Material":{"id":1001,"count":5},"Prices":)" + prices + "}," +
                R"({"Id":2,"Weight":0,"DayCount":0,"MinLevel":0,"Material":{"id":1002,"count":1},"Prices":null},)" +
                R"({"Id":1,"Weight":0,"DayCount":0,"MinLevel":0,"Material":{"id":1003,"count":1},"Prices":)" + prices +
                "}]\n");
  EXPECT_EQ(log.Lines(), (Strings{"info: antiqueExchange.json Decoder success", "info: antiqueExchangePrice.json Decoder success",
                                  "info: Encoder success"}));
  // Goods must hold at least an id and a count. A short or missing list is a Fault here, whereas
  // the antique price above turns into null.
  for (const char* bad : {R"([{"number":1,"goods":[1001]}])", R"([{"number":1}])"}) {
    Table("antiqueExchange.json", bad);
    EXPECT_THROW(ExtractCurioExchange(In("antiqueExchange.json"), In("antiqueExchangePrice.json")), Fault) << bad;
  }
  // Prices are checked even when there are no goods to use them, so an empty goods table does not
  // hide a short price.
  Table("antiqueExchange.json", "[]");
  Table("antiqueExchangePrice.json", R"([{"number":1,"price":[1002]}])");
  EXPECT_THROW(ExtractCurioExchange(In("antiqueExchange.json"), In("antiqueExchangePrice.json")), Fault);
}

}  // namespace
}  // namespace vandrel::exportjson
