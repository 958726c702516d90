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

// Gives a test its own work root holding the generated tables, and one Extraction that has been
// through the steps from first to last. The tests then only look at what came out: the goods
// gathered in x_.gift_goods or the text of the written files.
class DesignSetRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::vandrel::WriteDesignSet(testsupport::vandrel::DesignSet(), root_.path() + "/json");
    // The steps share x_ and run in index order, so the goods a step adds lie behind those of the
    // steps before it. The goods test below depends on that order.
    for (std::size_t i = 0; i < Steps().size(); ++i) RunStep(x_, i);
  }
  // Reads a written file whole. A file that no step wrote reads as "<missing>", so it fails a
  // comparison instead of passing for an empty one.
  std::string Out(const std::string& name) { return root_.Read(root_.Out(name)); }

  WorkRoot root_;
  Extraction x_{Settings()};
};

TEST_F(DesignSetRun, GiftGoodsOfTheEdgeRowsInStepOrder) {
  Strings edge;
  // The range is half open, 900 to 999, and leaves out the ordinary rows. Repeats and order are
  // kept, because both are checked below.
  for (const auto& g : x_.gift_goods)
    if (g->ID >= 900 && g->ID < 1000) edge.push_back(GoodsText(*g));
  // The start is midnight of 1 January 2024 at UTC+8 (1704067200 - 28800). The end is the first
  // second of year 1 in UTC, a zero date rather than the number 0.
  const std::string festival = "id=901 cost=[{1001 6}] type=1 ad=1 start=1704038400 end=-62135596800 "
                               "items=[{10000001 2} {1001 50}]";
  // The same goods at the same price of 6, but paid in item 0 instead of 1001.
  const std::string no_type8 = "id=901 cost=[{0 6}] type=1 ad=1 start=1704038400 end=-62135596800 "
                               "items=[{10000001 2} {1001 50}]";
  const std::string moon = no_type8;
  // Equipment is listed once per piece, so the same id stands twice here where an item would carry
  // a count.
  const std::string returned = "id=901 cost=[{0 6}] type=2 ad=4 total=4 start=3 items=[{1001 50}] "
                               "equips=[10000001 10000001]";
  // Fields at zero are left out of the goods text, so a row with little more than a price comes
  // down to its id and cost.
  const std::string last = "id=902 cost=[{0 1}]";
  // Order and length are compared too: eight pairs of 901 and 902, one pair per festival, then six
  // single goods. A step moved in the list, or a row dropped, shifts the texts behind it and fails
  // here.
  EXPECT_EQ(edge, (Strings{festival, last, festival, last, festival, last,  // new year, lantern, women's day
                           festival, last, no_type8, last, no_type8, last,  // qing ming, labour day, dragon boat
                           festival, last, moon, last,                      // qixi, moon festival
                           "id=900 cost=[{1002 300}]",                      // key gift pack, empty contents
                           "id=900 cost=[{0 1}] type=9",                    // box base
                           "id=900 cost=[{0 60}] type=1 ad=1 items=[{1002 50}]",  // passport pack
                           returned, returned, "id=900 cost=[{0 60}] type=2 ad=1 total=1"}));
}

// The files are compared as exact text, so field order, null as against [], and the closing
// newline are part of what is checked.
TEST_F(DesignSetRun, ServerFilesOfTheEdgeRows) {
  // A count of 0 is not filtered out: the item from box 901 is listed with count 0, once for each
  // opening.
  EXPECT_EQ(Out("EndlessLevelReward.json"),
            R"([{"ID":1,"Level":1,"Materials":[{"id":1001,"count":1},{"id":1001,"count":1}],"Equips":[10000001,10000001]},)"
            R"({"ID":2,"Level":2,"Materials":[{"id":1001,"count":2},{"id":1001,"count":1}],"Equips":[10000001,10000001]},)"
            // box 901 twice: its own item only, never the box inside it; box 404 is nobody's
            R"({"ID":900,"Level":900,"Materials":[{"id":101,"count":3},{"id":1005,"count":0},{"id":1005,"count":0}],"Equips":null}])"
            "\n");
  // NeedExp is a running total, not the row's own value: 1, then 1 + 2 = 3, then 3 + 100 = 103. A
  // tier that gives nothing keeps its object, with both lists null.
  EXPECT_EQ(Out("EndlessPassportList.json"),
            R"([{"ID":1,"NeedExp":1,"Ordinary":{"Materials":[{"id":1001,"count":1}],"Equips":null},)"
            R"("Middle":{"Materials":[{"id":1001,"count":1}],"Equips":null},"Senior":{"Materials":[{"id":1001,"count":1}],"Equips":null}},)"
            R"({"ID":2,"NeedExp":3,"Ordinary":{"Materials":[{"id":1001,"count":2}],"Equips":null},)"
            R"("Middle":{"Materials":[{"id":1001,"count":2}],"Equips":null},"Senior":{"Materials":[{"id":1001,"count":2}],"Equips":null}},)"
            R"({"ID":900,"NeedExp":103,"Ordinary":{"Materials":[{"id":1001,"count":1},{"id":1001,"count":1}],"Equips":[10000001,10000001]},)"
            R"("Middle":{"Materials":null,"Equips":null},"Senior":{"Materials":null,"Equips":[31,31]}}])"
            "\n");
  // Cuts the file at the first AExpBuyMax, so the fields before it in the first record go
  // unchecked here. Both records carry the same additions because these come from the passport
  // packs, not from the base row; a rate of 30 is written as 0.3.
  EXPECT_EQ(Out("EndlessBase.json").substr(Out("EndlessBase.json").find("\"AExpBuyMax\"")),
            R"("AExpBuyMax":1,"MidPassExpAddition":0.02,"SerPassExpAddition":0.3,"getSkillCost":[[1001,1],[1002,1]]},)"
            R"({"RankNum":2,"RankStatisticsRange":2,"DurationDays":2,"SettlementDays":2,"TurntableVacancy":2,"TurntableSlot":2,)"
            R"("TurntableSkillList":[1001,2],"ExpPrice":[1001,2],"AExpBuyMax":2,"MidPassExpAddition":0.02,"SerPassExpAddition":0.3,)"
            R"("getSkillCost":[[1001,2],[1002,1]]}])"
            "\n");
  // Two rows with the same box type and grade stay two records. The negative weight is kept, and a
  // row left without weights gets null for Boxs.
  EXPECT_EQ(Out("EquipBoxQuality.json").substr(Out("EquipBoxQuality.json").find(R"({"BoxType":9)")),
            R"({"BoxType":9,"Grade":1,"Boxs":[{"Type":100,"Weight":50},{"Type":2,"Weight":30},{"Type":13,"Weight":-5}],"Guarded":0},)"
            R"({"BoxType":9,"Grade":1,"Boxs":null,"Guarded":2}])"
            "\n");
  // Rewards stay [kind, id, count] triples, and the box entry [2,1,1] is passed on unopened,
  // unlike in the endless level prizes. Rows keep their table order even where the ranks do not
  // rise: 11 to 200 stands before 3 to 10.
  EXPECT_EQ(Out("MoonFestivalRankReward.json"),
            R"([{"rankingUpperLimit":1,"rankingLowerLimit":1,"reward":[[0,1001,1],[1,10000001,1],[2,1,1]]},)"
            R"({"rankingUpperLimit":2,"rankingLowerLimit":2,"reward":[[0,1001,2],[1,10000001,1],[2,1,1]]},)"
            R"({"rankingUpperLimit":11,"rankingLowerLimit":200,"reward":null},{"rankingUpperLimit":3,"rankingLowerLimit":10,"reward":null},)"
            R"({"rankingUpperLimit":201,"rankingLowerLimit":50000,"reward":[[0,1001,100]]}])"
            "\n");
  // This file is a single object, not a list. Its EndTime is 23:59:59 at UTC+8, the last second of
  // that day.
  EXPECT_EQ(Out("TombSweepingDay.json"),
            R"({"StartTime":1704420000,"EndTime":1712419199,"Cost":[[1001,1],[1002,1]],"Items":[1001,1]})"
            "\n");
  // The unlocks add up over the rows: 1, then 1 + 2 = 3, and the last row adds nothing. The days
  // between 2 and 9 get no record of their own.
  EXPECT_EQ(Out("EndlessLevelUnlock.json"), R"([{"Days":1,"UnlockNum":1},{"Days":2,"UnlockNum":3},{"Days":9,"UnlockNum":3}])"
                                            "\n");
}

// The upgrade key is Type * 1000 + Level, so 900999 is type 900, level 999. Only levels 0 to 999
// fit: type 900 with level 1000 would come to 901000, the key of type 901 with level 0, and type
// 901 with level -1 would come to 900999.
TEST_F(DesignSetRun, AntiqueDealerPatrolAndPassFilesOfTheEdgeRows) {
  // level 1000 and level -1 have no key of their own; level 999 links to no level of type 901
  EXPECT_EQ(Out("antiqueUpgrade.json"),
            R"({"1001":{"TypeLevelId":1001,"Type":1,"Level":1,"Cost":{"id":1001,"count":1},"Reward":{"id":1001,"count":1},"RewardSpan":1,"NextLevel":0},)"
            R"("2002":{"TypeLevelId":2002,"Type":2,"Level":2,"Cost":{"id":1001,"count":2},"Reward":{"id":1001,"count":2},"RewardSpan":2,"NextLevel":0},)"
            R"("900999":{"TypeLevelId":900999,"Type":900,"Level":999,"Cost":{"id":7,"count":30},"Reward":null,"RewardSpan":0,"NextLevel":0},)"
            R"("901000":{"TypeLevelId":901000,"Type":901,"Level":0,"Cost":null,"Reward":null,"RewardSpan":0,"NextLevel":0}})"
            "\n");
  // The three records must be neighbours in this order for the search to succeed. The two with Id
  // 900 are not merged.
  EXPECT_NE(Out("antiqueAppraisal.json").find(R"({"Id":900,"Weight":1,"Max":30},{"Id":900,"Weight":2,"Max":0},{"Id":999,"Weight":3,"Max":0})"),
            std::string::npos);
  // A kind of goods that a level band lacks is still written, as a record of zeros. Its empty
  // Range depends on the kind: three zeros for Coin, two for RoleLevelUp, null for the others. The
  // band [10,5] is kept as it stands, not turned round.
  EXPECT_EQ(Out("goods.json"),
            R"([{"Level":[1,10],"Coin":{"ID":2,"Type":"货币","Weight":2,"MaxSpaceNum":2,"Range":[1001,10,20]},)"
            R"("Equipment":{"ID":902,"Type":"装备","Weight":6,"MaxSpaceNum":2,"Range":[[1,2],[3,4],[5,0]]},)"
            R"("EquipmentLevelUp":{"ID":0,"Type":"","Weight":0,"MaxSpaceNum":0,"Range":null},)"
            R"("RoleLevelUp":{"ID":0,"Type":"","Weight":0,"MaxSpaceNum":0,"Range":[0,0]},)"
            R"("RoleStarUp":{"ID":0,"Type":"","Weight":0,"MaxSpaceNum":0,"Range":null}},)"
            R"({"Level":[10,5],"Coin":{"ID":0,"Type":"","Weight":0,"MaxSpaceNum":0,"Range":[0,0,0]},)"
            R"("Equipment":{"ID":0,"Type":"","Weight":0,"MaxSpaceNum":0,"Range":null},)"
            R"("EquipmentLevelUp":{"ID":0,"Type":"","Weight":0,"MaxSpaceNum":0,"Range":null},)"
            R"("RoleLevelUp":{"ID":903,"Type":"角色升级","Weight":1,"MaxSpaceNum":1,"Range":[10,20]},)"
            R"("RoleStarUp":{"ID":0,"Type":"","Weight":0,"MaxSpaceNum":0,"Range":null}}])"
            "\n");
  // The two records of type 3 come twice, and both copies are expected. Type 3 carries two refer
  // ids, type 6 only one.
  EXPECT_EQ(Out("PatrolAddList.json"),
            R"([{"Type":3,"ReferIds":[900,0],"Items":null},{"Type":3,"ReferIds":[901,0],"Items":[{"ResType":1,"Val":5}]},)"
            R"({"Type":3,"ReferIds":[900,0],"Items":null},{"Type":3,"ReferIds":[901,0],"Items":[{"ResType":1,"Val":5}]},)"
            R"({"Type":6,"ReferIds":[900],"Items":[{"ResType":3,"Val":20},{"ResType":6,"Val":30}]}])"
            "\n");
  // Box contents go in at the box's own place here: 101, then 1001 out of the box, then 102. The
  // VIP entries [] and [5,1] stay in the raw list but add nothing to the prize. Keys are sorted as
  // text, which is why "10" is followed by "2".
  EXPECT_NE(Out("PassReward.json").find(
                R"("10":{"3":{"rewardId":10,"level":3,"Progress":2,"freeReward":[[0,101,1],[2,1,1],[0,102,1]],)"
                R"("VIPReward":[[],[5,1],[1,31,2]],"freePrize":{"Equips":[10000001],)"
                R"("Materials":[{"id":101,"count":1},{"id":1001,"count":1},{"id":102,"count":1}]},)"
                R"("vipPrize":{"Equips":[31,31],"Materials":null}}},"2":)"),
            std::string::npos)
      << Out("PassReward.json");
  // The ID of an award is its position in the row, so the empty awards 3 and 4 keep their places
  // with null lists. A row without awards writes [] instead.
  EXPECT_NE(Out("ProgressReward.json").find(
                R"({"ID":900,"Chapter":1,"Difficulty":1,"Process":1,"Awards":[{"ID":0,"Materials":[{"id":101,"count":5}],"Equips":null},)"
                R"({"ID":1,"Materials":null,"Equips":[31,31]},)"
                R"({"ID":2,"Materials":[{"id":1001,"count":1},{"id":1001,"count":1}],"Equips":[10000001,10000001]},)"
                R"({"ID":3,"Materials":null,"Equips":null},{"ID":4,"Materials":null,"Equips":null}]},)"
                R"({"ID":901,"Chapter":0,"Difficulty":0,"Process":0,"Awards":[]}])"),
            std::string::npos)
      << Out("ProgressReward.json");
  // Whole multiples are written without a decimal point, as 1 and 2. The closing bracket in the
  // searched text also pins 904 as the last row.
  EXPECT_NE(Out("activityMultiple.json").find(R"({"ID":900,"rewardMultiple":1.3},{"ID":901,"rewardMultiple":-1.3},)"
                                              R"({"ID":902,"rewardMultiple":0.1},{"ID":903,"rewardMultiple":1},)"
                                              R"({"ID":904,"rewardMultiple":2}])"),
            std::string::npos);
}

}  // namespace
}  // namespace vandrel::exportjson
