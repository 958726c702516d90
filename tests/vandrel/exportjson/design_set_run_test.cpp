// The extraction steps in process over the generated design set: what the converters make of
// its rows, edge rows included.
#include <gtest/gtest.h>

#include "tests/support/vandrel/design_set.hpp"
#include "tests/vandrel/exportjson/goods_text.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/steps.hpp"

namespace vandrel::exportjson {
namespace {

using Strings = std::vector<std::string>;

class DesignSetRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::vandrel::WriteDesignSet(testsupport::vandrel::DesignSet(), root_.path() + "/json");
    for (std::size_t i = 0; i < Steps().size(); ++i) RunStep(x_, i);
  }
  std::string Out(const std::string& name) { return root_.Read(root_.Out(name)); }

  WorkRoot root_;
  Extraction x_{Settings()};
};

TEST_F(DesignSetRun, GiftGoodsOfTheEdgeRowsInStepOrder) {
  Strings edge;
  for (const auto& g : x_.gift_goods)
    if (g->ID >= 900 && g->ID < 1000) edge.push_back(GoodsText(*g));
  const std::string festival = "id=901 cost=[{1001 6}] type=1 ad=1 start=1704038400 end=-62135596800 "
                               "items=[{10000001 2} {1001 50}]";
  const std::string no_type8 = "id=901 cost=[{0 6}] type=1 ad=1 start=1704038400 end=-62135596800 "
                               "items=[{10000001 2} {1001 50}]";
  const std::string moon = no_type8;
  const std::string returned = "id=901 cost=[{0 6}] type=2 ad=4 total=4 start=3 items=[{1001 50}] "
                               "equips=[10000001 10000001]";
  const std::string last = "id=902 cost=[{0 1}]";
  EXPECT_EQ(edge, (Strings{festival, last, festival, last, festival, last,  // new year, lantern, women's day
                           festival, last, no_type8, last, no_type8, last,  // qing ming, labour day, dragon boat
                           festival, last, moon, last,                      // qixi, moon festival
                           "id=900 cost=[{1002 300}]",                      // key gift pack, empty contents
                           "id=900 cost=[{0 1}] type=9",                    // box base
                           "id=900 cost=[{0 60}] type=1 ad=1 items=[{1002 50}]",  // passport pack
                           returned, returned, "id=900 cost=[{0 60}] type=2 ad=1 total=1"}));
}

TEST_F(DesignSetRun, ServerFilesOfTheEdgeRows) {
  EXPECT_EQ(Out("EndlessLevelReward.json"),
            R"([{"ID":1,"Level":1,"Materials":[{"id":1001,"count":1},{"id":1001,"count":1}],"Equips":[10000001,10000001]},)"
            R"({"ID":2,"Level":2,"Materials":[{"id":1001,"count":2},{"id":1001,"count":1}],"Equips":[10000001,10000001]},)"
            // box 901 twice: its own item only, never the box inside it; box 404 is nobody's
            R"({"ID":900,"Level":900,"Materials":[{"id":101,"count":3},{"id":1005,"count":0},{"id":1005,"count":0}],"Equips":null}])"
            "\n");
  EXPECT_EQ(Out("EndlessPassportList.json"),
            R"([{"ID":1,"NeedExp":1,"Ordinary":{"Materials":[{"id":1001,"count":1}],"Equips":null},)"
            R"("Middle":{"Materials":[{"id":1001,"count":1}],"Equips":null},"Senior":{"Materials":[{"id":1001,"count":1}],"Equips":null}},)"
            R"({"ID":2,"NeedExp":3,"Ordinary":{"Materials":[{"id":1001,"count":2}],"Equips":null},)"
            R"("Middle":{"Materials":[{"id":1001,"count":2}],"Equips":null},"Senior":{"Materials":[{"id":1001,"count":2}],"Equips":null}},)"
            R"({"ID":900,"NeedExp":103,"Ordinary":{"Materials":[{"id":1001,"count":1},{"id":1001,"count":1}],"Equips":[10000001,10000001]},)"
            R"("Middle":{"Materials":null,"Equips":null},"Senior":{"Materials":null,"Equips":[31,31]}}])"
            "\n");
  EXPECT_EQ(Out("EndlessBase.json").substr(Out("EndlessBase.json").find("\"AExpBuyMax\"")),
            R"("AExpBuyMax":1,"MidPassExpAddition":0.02,"SerPassExpAddition":0.3,"getSkillCost":[[1001,1],[1002,1]]},)"
            R"({"RankNum":2,"RankStatisticsRange":2,"DurationDays":2,"SettlementDays":2,"TurntableVacancy":2,"TurntableSlot":2,)"
            R"("TurntableSkillList":[1001,2],"ExpPrice":[1001,2],"AExpBuyMax":2,"MidPassExpAddition":0.02,"SerPassExpAddition":0.3,)"
            R"("getSkillCost":[[1001,2],[1002,1]]}])"
            "\n");
  EXPECT_EQ(Out("EquipBoxQuality.json").substr(Out("EquipBoxQuality.json").find(R"({"BoxType":9)")),
            R"({"BoxType":9,"Grade":1,"Boxs":[{"Type":100,"Weight":50},{"Type":2,"Weight":30},{"Type":13,"Weight":-5}],"Guarded":0},)"
            R"({"BoxType":9,"Grade":1,"Boxs":null,"Guarded":2}])"
            "\n");
  EXPECT_EQ(Out("MoonFestivalRankReward.json"),
            R"([{"rankingUpperLimit":1,"rankingLowerLimit":1,"reward":[[0,1001,1],[1,10000001,1],[2,1,1]]},)"
            R"({"rankingUpperLimit":2,"rankingLowerLimit":2,"reward":[[0,1001,2],[1,10000001,1],[2,1,1]]},)"
            R"({"rankingUpperLimit":11,"rankingLowerLimit":200,"reward":null},{"rankingUpperLimit":3,"rankingLowerLimit":10,"reward":null},)"
            R"({"rankingUpperLimit":201,"rankingLowerLimit":50000,"reward":[[0,1001,100]]}])"
            "\n");
  EXPECT_EQ(Out("TombSweepingDay.json"),
            R"({"StartTime":1704420000,"EndTime":1712419199,"Cost":[[1001,1],[1002,1]],"Items":[1001,1]})"
            "\n");
  EXPECT_EQ(Out("EndlessLevelUnlock.json"), R"([{"Days":1,"UnlockNum":1},{"Days":2,"UnlockNum":3},{"Days":9,"UnlockNum":3}])"
                                            "\n");
}

}  // namespace
}  // namespace vandrel::exportjson
