/*
 * Checks three patrol exporters by comparing their written files as exact text. The speed table
 * becomes an object keyed by rank, the random items become a list of groups, and the buff export
 * merges two input tables into one list written under the first table's name. The order rules
 * differ: rank keys sort as text, while groups and buffs follow the input rows. So does the result
 * for a missing table, which is {} for the ranks and null for the two lists.
 */
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/patrol.hpp"
#include "vandrel/exportjson/patrol_buff.hpp"
#include "vandrel/exportjson/patrol_rand_item.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;
using Strings = std::vector<std::string>;

// Rank 2 occurs twice and the later row wins, giving MaxTimeLen 20 and not 1. As text, "10" sorts
// before "2".
TEST(Patrol, SixSpeedsPerRankKeyedInTextOrder) {
  WorkRoot root;
  root.Write(root.In("PatrolReward.json"), R"([
    {"RankID":2,"DurationValue":1},
    {"RankID":1,"DurationValue":60,"GoldID":11,"Gold":1,"RoleExpID":12,"RoleExp":2,"DiamondID":13,"Diamond":3,
     "MaterialID":14,"MaterialValue":4,"EquipID":15,"EquipValue":5,"energy_stone_id":16,"energy_stone_value":6},
    {"RankID":10,"DurationValue":10},
    {"RankID":2,"DurationValue":20}
  ])");
  ExportPatrol(root.In("PatrolReward.json"));
  // Builds the expected record of a rank that has no resource values: the six entries are written
  // all the same, with group and speed 0. The order of ResType is 1, 3, 2, 4, 5, 7, and types 1
  // and 2 have Percent 1 where the others have 1000.
  auto zero = [](const std::string& rank, const std::string& duration) {
    return "\"" + rank + R"(":{"Level":)" + rank +
           R"(,"ResItems":[{"GroupId":0,"ResType":1,"Speed":0,"Percent":1},{"GroupId":0,"ResType":3,"Speed":0,"Percent":1000},)"
           R"({"GroupId":0,"ResType":2,"Speed":0,"Percent":1},{"GroupId":0,"ResType":4,"Speed":0,"Percent":1000},)"
           R"({"GroupId":0,"ResType":5,"Speed":0,"Percent":1000},{"GroupId":0,"ResType":7,"Speed":0,"Percent":1000}],"MaxTimeLen":)" +
           duration + R"(,"DayMaxTimeLen":0})";
  };
  // Each id and value pair of the row becomes GroupId and Speed, so GoldID 11 with Gold 1 gives
  // group 11 at speed 1. DurationValue fills MaxTimeLen, while DayMaxTimeLen stays 0.
  EXPECT_EQ(root.Read(root.Out("PatrolReward.json")),
            R"({"1":{"Level":1,"ResItems":[{"GroupId":11,"ResType":1,"Speed":1,"Percent":1},{"GroupId":12,"ResType":3,"Speed":2,"Percent":1000},)"
            R"({"GroupId":13,"ResType":2,"Speed":3,"Percent":1},{"GroupId":14,"ResType":4,"Speed":4,"Percent":1000},)"
            R"({"GroupId":15,"ResType":5,"Speed":5,"Percent":1000},{"GroupId":16,"ResType":7,"Speed":6,"Percent":1000}],)"
            R"("MaxTimeLen":60,"DayMaxTimeLen":0},)" +
                zero("10", "10") + "," + zero("2", "20") + "}\n");
  ExportPatrol(root.In("none.json"));
  EXPECT_EQ(root.Read(root.Out("none.json")), "{}\n");
}

// The third row joins group 5, which the first row opened, so group 5 stays ahead of group 3 and
// its items keep their row order.
TEST(Patrol, RandomItemsByGroupInOrderOfFirstAppearance) {
  WorkRoot root;
  root.Write(root.In("PatrolRewardList.json"),
             R"([{"GroupID":5,"ItemID":1,"Weight":10},{"GroupID":3,"ItemID":2,"Weight":20},{"GroupID":5,"ItemID":3,"Weight":30}])");
  ExportPatrolRandItem(root.In("PatrolRewardList.json"));
  EXPECT_EQ(root.Read(root.Out("PatrolRewardList.json")),
            R"([{"GroupId":5,"Items":[{"ID":1,"Weight":10},{"ID":3,"Weight":30}]},{"GroupId":3,"Items":[{"ID":2,"Weight":20}]}])"
            "\n");
  ExportPatrolRandItem(root.In("none.json"));
  EXPECT_EQ(root.Read(root.Out("none.json")), "null\n");
}

// Rows of AddType 3 and 4 act as placeholders: their own values, such as ReferID 99, are dropped
// and the zone rows of Mode 0 or 1 are inserted instead. Two rows of type 3 therefore insert zone
// buffs 1 and 3 twice. Types 1 and 8 and the zone row of Mode 2 leave no trace.
TEST(Patrol, BuffsWithTheZoneBuffsOfTheirMode) {
  WorkRoot root;
  root.Write(root.In("PatrolThreadAddList.json"), R"([
    {"ID":1,"AddType":9,"ReferID":101,"Mode":0},
    {"ID":2,"ReferID":102,"Mode":1,"GoldAdd":1,"ExpAdd":2,"DiamondAdd":3,"MaterialAdd":4,"EquipAdd":5,"TimeAdd":6},
    {"ID":3,"ReferID":103,"Mode":0,"DiamondAdd":7},
    {"ID":4,"ReferID":104,"Mode":2,"GoldAdd":1}
  ])");
  root.Write(root.In("PatrolAddList.json"), R"([
    {"AddType":6,"ReferID":7,"GoldAdd":0,"ExpAdd":20,"TimeAdd":30},
    {"AddType":3,"ReferID":99,"GoldAdd":5},
    {"AddType":1,"GoldAdd":1},{"AddType":8,"GoldAdd":1},
    {"AddType":4},
    {"AddType":3},
    {"AddType":5,"ReferID":8,"GoldAdd":1,"ExpAdd":2,"DiamondAdd":3,"MaterialAdd":4,"EquipAdd":5,"TimeAdd":6},
    {"AddType":7,"ReferID":9}
  ])");
  LogCapture log;
  ExportPatrolBuff(root.In("PatrolAddList.json"), root.In("PatrolThreadAddList.json"));
  // Zone buffs carry [ReferID, Mode] as ReferIds, where other buffs carry the ReferID alone.
  // Values of 0 produce no item, and a buff without items writes null.
  const std::string zone1 = R"({"Type":3,"ReferIds":[101,0],"Items":null})";
  const std::string zone3 = R"({"Type":3,"ReferIds":[103,0],"Items":[{"ResType":2,"Val":7}]})";
  // Left without its closing bracket on purpose: the type 5 buff continues with a ResType 6 item
  // for TimeAdd, while the zone buff closes here, its TimeAdd of 6 not being exported.
  const std::string all = R"([{"ResType":1,"Val":1},{"ResType":3,"Val":2},{"ResType":2,"Val":3},{"ResType":4,"Val":4},{"ResType":5,"Val":5})";
  EXPECT_EQ(root.Read(root.Out("PatrolAddList.json")),
            R"([{"Type":6,"ReferIds":[7],"Items":[{"ResType":3,"Val":20},{"ResType":6,"Val":30}]},)" + zone1 + "," + zone3 + "," +
                R"({"Type":4,"ReferIds":[102,1],"Items":)" + all + "]}," + zone1 + "," + zone3 + "," +
                R"({"Type":5,"ReferIds":[8],"Items":)" + all + R"(,{"ResType":6,"Val":6}]},)" +
                R"({"Type":7,"ReferIds":[9],"Items":null}])" + "\n");
  EXPECT_EQ(log.Lines(), (Strings{"info: PatrolAddList.json Decoder success", "info: PatrolThreadAddList.json Decoder success",
                                  "info: Encoder success"}));

  // without the zone table only the buffs of their own remain; without both the file is null
  ExportPatrolBuff(root.In("PatrolAddList.json"), root.In("none.json"));
  EXPECT_EQ(root.Read(root.Out("PatrolAddList.json")),
            R"([{"Type":6,"ReferIds":[7],"Items":[{"ResType":3,"Val":20},{"ResType":6,"Val":30}]},)"
            R"({"Type":5,"ReferIds":[8],"Items":)" + all + R"(,{"ResType":6,"Val":6}]},{"Type":7,"ReferIds":[9],"Items":null}])" + "\n");
  ExportPatrolBuff(root.In("none.json"), root.In("none.json"));
  EXPECT_EQ(root.Read(root.Out("none.json")), "null\n");
}

}  // namespace
}  // namespace vandrel::exportjson
