// Treasures: level records with their costs and links, and their battle attributes.
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/treasure.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;

// Writes the three input tables into the root's json folder, replacing those of an earlier call,
// and runs the extraction on them. Whatever ExtractTreasure throws passes straight through to the
// caller, which the fault test below relies on.
void RunTreasure(const WorkRoot& root, const std::string& treasures, const std::string& stars,
                 const std::string& levels) {
  root.Write(root.In("Treasure.json"), treasures);
  root.Write(root.In("TreasureStar.json"), stars);
  root.Write(root.In("TreasureMaterial.json"), levels);
  ExtractTreasure(root.In("Treasure.json"), root.In("TreasureStar.json"), root.In("TreasureMaterial.json"));
}

// Treasure.json gives the base values of a kind, TreasureStar.json one row per star and
// TreasureMaterial.json the cost of a level. A star row finds its kind through number and is
// spread over levelLimit records with consecutive ids: row 5000 with levelLimit 3 becomes 5000,
// 5001 and 5002, chained by NextLevelId until the last one holds -1.
TEST(ExtractTreasure, LevelsLinksCostsAndBattleAttributes) {
  WorkRoot root;
  LogCapture log;
  // Row 6000 has star 2 and no levels and yields no record, while 4000 has star 0 and no levels
  // and still yields one at level 0. Row 9000 names kind 9, which has no treasure row, so it is
  // dropped and its chance "abc" does no harm; for a known kind such text ends the process. Level
  // 2 occurs twice in the materials and the first cost, [9,2], wins.
  RunTreasure(root,
              // only the first row of a treasure kind counts
              R"([{"number":1,"combatEffe":10,"combatEffe_up":"2","blood":100,"blood_Levup":"1.5","elementType":4,)"
              R"("elementDamage":5,"elementDamage_Levup":"0.5","goldReduction":1},)"
              R"({"number":1,"combatEffe":99,"blood":999,"elementType":9}])",
              R"([{"id":5000,"number":1,"quality":3,"star":1,"name":"玉<>","levelLimit":3,"starUpCost":[[3001,2]],)"
              R"("starUpProbability":"0.25","luckyValue":[1,2],"skill":[7],"combatEffe":1,"blood":20,"elementDamage":2,)"
              R"("elementDamagePer":"0.1"},)"
              R"({"id":4000,"number":1,"star":0,"levelLimit":0,"starUpCost":[[3001,1]],"starUpProbability":""},)"
              R"({"id":6000,"number":1,"star":2,"levelLimit":0,"starUpProbability":"-1"},)"
              R"({"id":7000,"number":1,"star":3,"levelLimit":1,"starUpProbability":"-1"},)"
              R"({"id":9000,"number":9,"star":1,"levelLimit":2,"starUpProbability":"abc"}])",
              R"([{"level":0,"levelMaterial":[[9,1]]},{"level":2,"levelMaterial":[[9,2]]},)"
              R"({"level":2,"levelMaterial":[[9,3]]},{"level":3,"levelMaterial":[]}])");
  // ComBatEffe is the kind's value plus the star row's plus the growth times level - 1: 10 + 1 + 2
  // * 0 = 11, then 13 and 15. NextStarId is the record's id plus 1000, whether or not that record
  // exists (6000 does not), but the level-0 record 4000 points to 5001. Cost goes by the record's
  // own level: 5000 has null because no material row is for level 1, and 5002 because its list is
  // empty.
  EXPECT_EQ(root.Read(root.Out("treasureAttr.json")),
            // the level-0 record of a star-0 row without levels
            R"({"4000":{"ID":4000,"Number":1,"Name":"","Star":0,"Level":0,"NextLevelId":-1,"Quality":0,"MaxLevel":0,)"
            R"("ElementType":4,"StarUpProbability":0,"LuckyValue":null,"NextStarId":5001,"Skill":null,)"
            R"("StarCost":[{"id":3001,"count":1}],"Cost":[{"id":9,"count":1}],"ActiveCost":[{"id":3001,"count":1}],)"
            R"("ComBatEffe":10},)"
            R"("5000":{"ID":5000,"Number":1,"Name":"玉\u003c\u003e","Star":1,"Level":1,"NextLevelId":5001,"Quality":3,)"
            R"("MaxLevel":3,"ElementType":4,"StarUpProbability":0.25,"LuckyValue":[1,2],"NextStarId":6000,"Skill":[7],)"
            R"("StarCost":[{"id":3001,"count":2}],"Cost":null,"ActiveCost":null,"ComBatEffe":11},)"
            R"("5001":{"ID":5001,"Number":1,"Name":"玉\u003c\u003e","Star":1,"Level":2,"NextLevelId":5002,"Quality":3,)"
            R"("MaxLevel":3,"ElementType":4,"StarUpProbability":0.25,"LuckyValue":[1,2],"NextStarId":6001,"Skill":[7],)"
            R"("StarCost":[{"id":3001,"count":2}],"Cost":[{"id":9,"count":2}],"ActiveCost":null,"ComBatEffe":13},)"
            R"("5002":{"ID":5002,"Number":1,"Name":"玉\u003c\u003e","Star":1,"Level":3,"NextLevelId":-1,"Quality":3,)"
            R"("MaxLevel":3,"ElementType":4,"StarUpProbability":0.25,"LuckyValue":[1,2],"NextStarId":6002,"Skill":[7],)"
            R"("StarCost":[{"id":3001,"count":2}],"Cost":null,"ActiveCost":null,"ComBatEffe":15},)"
            // a star-up chance of -1: no next star
            R"("7000":{"ID":7000,"Number":1,"Name":"","Star":3,"Level":1,"NextLevelId":-1,"Quality":0,"MaxLevel":1,)"
            R"("ElementType":4,"StarUpProbability":-1,"LuckyValue":null,"NextStarId":-1,"Skill":null,"StarCost":null,)"
            R"("Cost":null,"ActiveCost":null,"ComBatEffe":10}})"
            "\n");
  // Hp grows the same way and is cut to a whole number: 100 + 20 + 1.5 * (level - 1) gives 120,
  // 121.5 written as 121, and 123. EleAtk likewise goes 7, 7.5 written as 7, then 8. The level-0
  // record 4000 has no entry here.
  EXPECT_EQ(root.Read(root.Out("treasureBattleAttr.json")),
            R"({"5000":{"ID":5000,"Level":1,"MaxLevel":3,"Skill":[7],"Hp":120,"HpUp":1.5,"EleType":4,"EleAtk":7,)"
            R"("EleAtkPer":0.1,"GoldEleDef":1,"GoldEleDefPer":0,"WoodEleDef":0,"WoodEleDefPer":0,"WaterEleDef":0,)"
            R"("WaterEleDefPer":0,"FireEleDef":0,"FireEleDefPer":0,"SoilEleDef":0,"SoilEleDefPer":0},)"
            R"("5001":{"ID":5001,"Level":2,"MaxLevel":3,"Skill":[7],"Hp":121,"HpUp":1.5,"EleType":4,"EleAtk":7,)"
            R"("EleAtkPer":0.1,"GoldEleDef":1,"GoldEleDefPer":0,"WoodEleDef":0,"WoodEleDefPer":0,"WaterEleDef":0,)"
            R"("WaterEleDefPer":0,"FireEleDef":0,"FireEleDefPer":0,"SoilEleDef":0,"SoilEleDefPer":0},)"
            R"("5002":{"ID":5002,"Level":3,"MaxLevel":3,"Skill":[7],"Hp":123,"HpUp":1.5,"EleType":4,"EleAtk":8,)"
            R"("EleAtkPer":0.1,"GoldEleDef":1,"GoldEleDefPer":0,"WoodEleDef":0,"WoodEleDefPer":0,"WaterEleDef":0,)"
            R"("WaterEleDefPer":0,"FireEleDef":0,"FireEleDefPer":0,"SoilEleDef":0,"SoilEleDefPer":0},)"
            R"("7000":{"ID":7000,"Level":1,"MaxLevel":1,"Skill":null,"Hp":100,"HpUp":1.5,"EleType":4,"EleAtk":5,)"
            R"("EleAtkPer":0,"GoldEleDef":1,"GoldEleDefPer":0,"WoodEleDef":0,"WoodEleDefPer":0,"WaterEleDef":0,)"
            R"("WaterEleDefPer":0,"FireEleDef":0,"FireEleDefPer":0,"SoilEleDef":0,"SoilEleDefPer":0}})"
            "\n");
  // The whole log is compared, so order counts: the tables are decoded as passed, and the
  // ExtractTreasure line falls between the two output files.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: Treasure.json Decoder success",
                                                   "info: TreasureStar.json Decoder success",
                                                   "info: TreasureMaterial.json Decoder success",
                                                   "info: " + root.Out("treasureAttr.json") + " Encoder success",
                                                   "info: ExtractTreasure",
                                                   "info: " + root.Out("treasureBattleAttr.json") + " Encoder success"}));
}

// In a star-0 row the star-up cost is also the activation cost, and it is repeated on each level
// record; rows of higher stars have a null ActiveCost.
TEST(ExtractTreasure, StarZeroRowsCarryTheActivationCostOnEveryLevel) {
  WorkRoot root;
  RunTreasure(root, R"([{"number":1}])",
              R"([{"id":100,"number":1,"star":0,"levelLimit":2,"starUpCost":[[3001,1]],"starUpProbability":"0"}])", "[]");
  std::string attr = root.Read(root.Out("treasureAttr.json"));
  EXPECT_NE(attr.find(R"("Level":1,"NextLevelId":101,)"), std::string::npos);
  // With levels present the link is plainly id plus 1000, so 100 leads to 1100. The fragment runs
  // on to the key "101", which ties the match to the first record.
  EXPECT_NE(attr.find(R"("NextStarId":1100,"Skill":null,"StarCost":[{"id":3001,"count":1}],"Cost":null,)"
                      R"("ActiveCost":[{"id":3001,"count":1}],"ComBatEffe":0},"101")"),
            std::string::npos);
  // The two closing braces tie this match to the last record, 101.
  EXPECT_NE(attr.find(R"("NextStarId":1101,"Skill":null,"StarCost":[{"id":3001,"count":1}],"Cost":null,)"
                      R"("ActiveCost":[{"id":3001,"count":1}],"ComBatEffe":0}})"),
            std::string::npos);
}

// A missing table counts as an empty one: the run goes on and still writes both outputs.
TEST(ExtractTreasure, MissingTablesWriteEmptyObjects) {
  WorkRoot root;
  LogCapture log;
  ExtractTreasure(root.In("Treasure.json"), root.In("TreasureStar.json"), root.In("TreasureMaterial.json"));
  EXPECT_EQ(root.Read(root.Out("treasureAttr.json")), "{}\n");
  EXPECT_EQ(root.Read(root.Out("treasureBattleAttr.json")), "{}\n");
  auto lines = log.Lines();
  // Three of the nine lines are those a normal run logs while writing; the other six are two for
  // each table that could not be read. The size is asserted first because the next line indexes
  // into the vector.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], "error: Treasure.json Decoder failed. invalid argument");
}

// Two kinds of bad input are told apart: a cost pair without its count throws Fault, which a
// caller can catch, while unreadable number text exits the process with status 1. EXPECT_EXIT runs
// its statement in a child process, so the test itself carries on, and the empty pattern accepts
// whatever goes to stderr.
TEST(ExtractTreasure, ShortCostsAreFaultsAndUnreadableNumbersEndTheRun) {
  WorkRoot root;
  EXPECT_THROW(RunTreasure(root, R"([{"number":1}])", R"([{"id":1,"number":1,"levelLimit":1,"starUpCost":[[3001]]}])", "[]"),
               Fault);
  // The same short pair in a level material, here [9] with no count, is a fault too.
  EXPECT_THROW(RunTreasure(root, R"([{"number":1}])", R"([{"id":1,"number":1,"levelLimit":1}])",
                           R"([{"level":1,"levelMaterial":[[9]]}])"),
               Fault);
  // the chance, a percentage and a growth column; the combat power growth is read leniently
  EXPECT_EXIT(RunTreasure(root, R"([{"number":1}])", R"([{"id":1,"number":1,"levelLimit":1,"starUpProbability":"x"}])", "[]"),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(RunTreasure(root, R"([{"number":1}])", R"([{"id":1,"number":1,"levelLimit":1,"soilEleDefPer":"x"}])", "[]"),
              ::testing::ExitedWithCode(1), "");
  // A star-2 row without levels yields no record, yet the growth column is still parsed and ends
  // the run.
  EXPECT_EXIT(RunTreasure(root, R"([{"number":1,"woodReduction_Levup":"x"}])", R"([{"id":1,"number":1,"star":2}])", "[]"),
              ::testing::ExitedWithCode(1), "");
  // The unreadable growth counts as 0, so the level-2 record, last in the file, stays at 4 + 0 =
  // 4.
  RunTreasure(root, R"([{"number":1,"combatEffe":4,"combatEffe_up":"x"}])", R"([{"id":1,"number":1,"levelLimit":2}])", "[]");
  EXPECT_NE(root.Read(root.Out("treasureAttr.json")).find(R"("ActiveCost":null,"ComBatEffe":4}})"), std::string::npos);
}

}  // namespace
}  // namespace vandrel::exportjson
