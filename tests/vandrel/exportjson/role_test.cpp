// Roles: the generated role records, their battle attributes and the running level cost totals.
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/role.hpp"
#include "vandrel/exportjson/role_materials.hpp"
#include "vandrel/platform/json/value.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;

// The defaults are empty arrays, so a test names just the tables it cares about, and the rest are
// present but empty. That differs from a missing file, which is logged as an error.
struct RoleTables {
  std::string roles = "[]", levels = "[]", breaches = "[]", skills = "[]";
};

// Overwrites all four tables before the export, so one root can serve several runs without rows
// left over from an earlier one.
void RunRole(const WorkRoot& root, const RoleTables& t) {
  root.Write(root.In("Role.json"), t.roles);
  root.Write(root.In("RoleMaterial.json"), t.levels);
  root.Write(root.In("RoleBreachMaterial.json"), t.breaches);
  root.Write(root.In("exskill.json"), t.skills);
  ExtractRole(root.In("Role.json"), root.In("RoleMaterial.json"), root.In("RoleBreachMaterial.json"),
              root.In("exskill.json"));
}

// The member keys of a written object, in file order.
std::vector<std::string> Keys(const std::string& text) {
  std::vector<std::string> out;
  auto v = json::Parse(text);
  // Text that does not parse yields no keys, which then shows as a mismatch in the comparison
  // instead of a crash.
  if (v) {
    for (const auto& m : v->members) out.push_back(m.key);
  }
  return out;
}

// Record ids are packed as type * 100000000 + star * 10000 + level * 10 + breach, so type 1, star
// 0, level 2 gives 100000020. Growth is added once per level above 1, and the last level has
// NextLevel 0. The three cost and skill tables are deliberately absent; the records are written
// with null lists.
TEST(ExtractRole, OneStarOfThreeLevelsWithoutCostTables) {
  WorkRoot root;
  root.Write(root.In("Role.json"),
             R"([{"Role_type":1,"Role_name":"甲<&>","Role_gender":2,"Role_evolution":0,"Role_star":1,"Role_max_level":3,)"
             R"("Role_hp":100,"Role_hp_up":"2.5","Role_atk":10,"Role_atk_up":"1","Role_luk":"0.5","combatEffe":5,)"
             R"("combatEffe_up":"1.5","elementType":3,"elementDamage":7,"elementDamage_Levup":"0.5"}])");
  LogCapture log;
  ExtractRole(root.In("Role.json"), root.In("RoleMaterial.json"), root.In("RoleBreachMaterial.json"),
              root.In("exskill.json"));
  EXPECT_EQ(root.Read(root.Out("Role.json")),
            R"({"100000010":{"ID":100000010,"Name":"甲\u003c\u0026\u003e","Role":1,"Star":0,"MaxStar":1,"Level":1,)"
            R"("HP":100,"Sex":2,"NextLevel":100000020,"NextStar":0,"Skill":null,"Cost":null,"ActiveCost":null,)"
            R"("StarCost":null,"ComBatEffe":5,"ElementType":3},)"
            R"("100000020":{"ID":100000020,"Name":"甲\u003c\u0026\u003e","Role":1,"Star":0,"MaxStar":1,"Level":2,)"
            R"("HP":103,"Sex":2,"NextLevel":100000030,"NextStar":0,"Skill":null,"Cost":null,"ActiveCost":null,)"
            R"("StarCost":null,"ComBatEffe":6.5,"ElementType":3},)"
            R"("100000030":{"ID":100000030,"Name":"甲\u003c\u0026\u003e","Role":1,"Star":0,"MaxStar":1,"Level":3,)"
            R"("HP":105,"Sex":2,"NextLevel":0,"NextStar":0,"Skill":null,"Cost":null,"ActiveCost":null,)"
            R"("StarCost":null,"ComBatEffe":8,"ElementType":3}})"
            "\n");
  // growth without the half that the role file rounds with
  EXPECT_EQ(root.Read(root.Out("roleBattleAttr.json")),
            R"({"100000010":{"ID":100000010,"Role":1,"Sex":2,"Hp":100,"Atk":10,"LuckUp":0.5,"CrtUp":0,"AtkSpeedUp":0,)"
            R"("AvdUp":0,"Skill":null,"EleType":3,"EleAtk":7,"GoldEleDef":0,"WoodEleDef":0,"WaterEleDef":0,)"
            R"("FireEleDef":0,"SoilEleDef":0},)"
            R"("100000020":{"ID":100000020,"Role":1,"Sex":2,"Hp":102,"Atk":11,"LuckUp":0.5,"CrtUp":0,"AtkSpeedUp":0,)"
            R"("AvdUp":0,"Skill":null,"EleType":3,"EleAtk":7,"GoldEleDef":0,"WoodEleDef":0,"WaterEleDef":0,)"
            R"("FireEleDef":0,"SoilEleDef":0},)"
            R"("100000030":{"ID":100000030,"Role":1,"Sex":2,"Hp":105,"Atk":12,"LuckUp":0.5,"CrtUp":0,"AtkSpeedUp":0,)"
            R"("AvdUp":0,"Skill":null,"EleType":3,"EleAtk":8,"GoldEleDef":0,"WoodEleDef":0,"WaterEleDef":0,)"
            R"("FireEleDef":0,"SoilEleDef":0}})"
            "\n");
  auto lines = log.Lines();
  // Six of the ten lines come from the three missing tables, an open error and a decode error for
  // each, which is why the line about exskill.json has index 6.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "info: Role.json Decoder success");
  EXPECT_TRUE(lines[1].starts_with("error: 读取日志文件失败 open " + root.In("RoleMaterial.json"))) << lines[1];
  EXPECT_EQ(lines[2], "error: RoleMaterial.json Decoder failed. invalid argument");
  EXPECT_EQ(lines[6], "error: exskill.json Decoder failed. invalid argument");
  // levels above 1 without a cost; no success line for the role file
  EXPECT_EQ(lines[7], "error: found error {100000020 甲<&> 1 0 1 2 103 2 100000030 0 [] [] [] [] 6.5 3}");
  EXPECT_EQ(lines[8], "error: found error {100000030 甲<&> 1 0 1 3 105 2 0 0 [] [] [] [] 8 3}");
  EXPECT_EQ(lines[9], "info: " + root.Out("roleBattleAttr.json") + " Encoder success");
}

// One role with two stars brings all four tables together. Star 0 has three levels and unlocks its
// second skill group at 3; star 1 has two levels and unlocks it at 2. A skill group is replaced by
// the skill whose skill_unlock equals the star. Of the breach rows just the first applies: level 5
// lies beyond both stars, and there is no role of type 2.
TEST(ExtractRole, StarsLevelCostsBreachesAndSkillsMeet) {
  WorkRoot root;
  LogCapture log;
  RunRole(root,
          {.roles = R"([{"Role_type":1,"Role_name":"乙","Role_evolution":0,"Role_star":1,"Role_max_level":3,)"
                    R"("Role_skill":[101,102],"skill_unlock_level":[1,3],"unlock_cost":[3001,50],)"
                    R"("StarUP_material":[[3002,5]],"Role_hp":10,"Role_hp_up":"1","Role_atk_up":"0"},)"
                    R"({"Role_type":1,"Role_name":"乙","Role_evolution":1,"Role_star":1,"Role_max_level":2,)"
                    R"("Role_skill":[101,102],"skill_unlock_level":[1,2],"unlock_cost":[3001,50],"Role_hp":20,)"
                    R"("Role_hp_up":"1","Role_atk_up":"0"}])",
           .levels = R"([{"Role_level":2,"Level_material":[[1,10]],"Breach":0},)"
                     R"({"Role_level":3,"Level_material":[[1,20]],"Breach":0},)"
                     R"({"Role_level":3,"Level_material":[[1,30]],"Breach":0}])",
           .breaches = R"([{"Role_type":1,"Role_level":2,"Breach_material":[[2,1]],"Breach":1},)"
                       R"({"Role_type":1,"Role_level":5,"Breach_material":[[2,9]],"Breach":1},)"
                       R"({"Role_type":2,"Role_level":2,"Breach_material":[[2,9]],"Breach":1}])",
           .skills = R"([{"skill_id":1010,"skill_group":101,"skill_unlock":0},{"skill_id":1011,"skill_group":101,"skill_unlock":1},)"
                     R"({"skill_id":1012,"skill_group":101,"skill_unlock":1},{"skill_id":1021,"skill_group":102,"skill_unlock":1}])"});
  std::string role = root.Read(root.Out("Role.json"));
  // Seven records: three levels and one breach for star 0, two levels and one breach for star 1.
  // The breach is the last digit, so 100000021 sorts directly after its level record 100000020.
  // NextStar points to the same level and breach one star up, and is 0 for 100000030 because star
  // 1 has no level 3.
  EXPECT_EQ(Keys(role), (std::vector<std::string>{"100000010", "100000020", "100000021", "100000030", "100010010",
                                                  "100010020", "100010021"}));
  struct Case {
    std::string record;
  } cases[] = {
      // the unlock cost only on level 1 of star 0; the star-0 skill of group 101
      {R"({"ID":100000010,"Name":"乙","Role":1,"Star":0,"MaxStar":1,"Level":1,"HP":10,"Sex":0,"NextLevel":100000020,)"
       R"("NextStar":100010010,"Skill":[1010],"Cost":null,"ActiveCost":[{"id":3001,"count":50}],)"
       R"("StarCost":[{"id":3002,"count":5}],"ComBatEffe":0,"ElementType":0})"},
      {R"({"ID":100000020,"Name":"乙","Role":1,"Star":0,"MaxStar":1,"Level":2,"HP":11,"Sex":0,"NextLevel":100000030,)"
       R"("NextStar":100010020,"Skill":[1010],"Cost":[{"id":1,"count":10}],"ActiveCost":null,)"
       R"("StarCost":[{"id":3002,"count":5}],"ComBatEffe":0,"ElementType":0})"},
      // the breach record: the level's values, its own cost, no breach 2 or 3 to go on to
      {R"({"ID":100000021,"Name":"乙","Role":1,"Star":0,"MaxStar":1,"Level":2,"HP":11,"Sex":0,"NextLevel":0,)"
       R"("NextStar":100010021,"Skill":[1010],"Cost":[{"id":2,"count":1}],"ActiveCost":null,)"
       R"("StarCost":[{"id":3002,"count":5}],"ComBatEffe":0,"ElementType":0})"},
      // the later level-3 cost row; group 102 has no skill of star 0 and stays
      {R"({"ID":100000030,"Name":"乙","Role":1,"Star":0,"MaxStar":1,"Level":3,"HP":12,"Sex":0,"NextLevel":0,)"
       R"("NextStar":0,"Skill":[1010,102],"Cost":[{"id":1,"count":30}],"ActiveCost":null,)"
       R"("StarCost":[{"id":3002,"count":5}],"ComBatEffe":0,"ElementType":0})"},
      // star 1 takes the first of the two star-1 skills of group 101
      {R"({"ID":100010010,"Name":"乙","Role":1,"Star":1,"MaxStar":1,"Level":1,"HP":20,"Sex":0,"NextLevel":100010020,)"
       R"("NextStar":0,"Skill":[1011],"Cost":null,"ActiveCost":null,"StarCost":null,"ComBatEffe":0,"ElementType":0})"},
      {R"({"ID":100010020,"Name":"乙","Role":1,"Star":1,"MaxStar":1,"Level":2,"HP":21,"Sex":0,"NextLevel":0,)"
       R"("NextStar":0,"Skill":[1011,1021],"Cost":[{"id":1,"count":10}],"ActiveCost":null,"StarCost":null,)"
       R"("ComBatEffe":0,"ElementType":0})"},
      {R"({"ID":100010021,"Name":"乙","Role":1,"Star":1,"MaxStar":1,"Level":2,"HP":21,"Sex":0,"NextLevel":0,)"
       R"("NextStar":0,"Skill":[1011,1021],"Cost":[{"id":2,"count":1}],"ActiveCost":null,"StarCost":null,)"
       R"("ComBatEffe":0,"ElementType":0})"},
  };
  // Searches for whole records inside the file, so a failure names the record that is absent and
  // prints the complete output beside it.
  for (const auto& c : cases) EXPECT_NE(role.find(c.record), std::string::npos) << c.record << "\n" << role;
  // The battle record lists the same resolved skills as the role record, including group 102,
  // which stays a group id because it has no skill for star 0.
  EXPECT_NE(root.Read(root.Out("roleBattleAttr.json")).find(R"("100000030":{"ID":100000030,"Role":1,"Sex":0,"Hp":12,)"
                                                             R"("Atk":0,"LuckUp":0,"CrtUp":0,"AtkSpeedUp":0,"AvdUp":0,)"
                                                             R"("Skill":[1010,102],)"),
            std::string::npos);
  // Levels 2 and 3 both have a cost row here, so the complaint about levels without a cost must
  // not appear.
  for (const auto& line : log.Lines()) EXPECT_FALSE(line.starts_with("error: found error")) << line;
}

// A part that outgrows its digits in the packed id would run into its neighbour, so such rows are
// skipped and logged by table and row, counted from 1. The other rows of the same table are still
// exported. Skipping the cost row with breach 12 leaves level 2 in place but without a cost.
TEST(ExtractRole, RowsWhosePartsDoNotFitThePackedIdAreSkipped) {
  WorkRoot root;
  LogCapture log;
  RunRole(root, {.roles = R"([{"Role_type":1,"Role_max_level":2,"Role_hp_up":"0","Role_atk_up":"0"},)"
                          R"({"Role_type":2,"Role_evolution":10000,"Role_max_level":1},)"
                          R"({"Role_type":3,"Role_max_level":1000},)"
                          R"({"Role_type":4,"Role_evolution":-1,"Role_max_level":1},)"
                          R"({"Role_type":5,"Role_evolution":9999,"Role_max_level":1,"Role_hp_up":"0","Role_atk_up":"0"},)"
                          R"({"Role_type":6,"Role_max_level":1,"Role_hp_up":"0","Role_atk_up":"0"},)"
                          R"({"Role_type":100000000000,"Role_max_level":1}])",
                 .levels = R"([{"Role_level":1,"Level_material":[[1,1]],"Breach":0},)"
                           R"({"Role_level":2,"Level_material":[[1,2]],"Breach":12}])",
                 .breaches = R"([{"Role_type":1,"Role_level":1,"Breach_material":[[2,1]],"Breach":-1}])"});
  // level 2 with breach 12 would have read as level 3 with breach 2; the top star links no further
  std::string role = root.Read(root.Out("Role.json"));
  // Role 6 is here as a trap: star 10000 of role 5 would pack to 500000000 + 100000000 + 10 =
  // 600000010, which is exactly the id of role 6 at level 1. NextStar of 599990010 therefore has
  // to be 0, although a record with that number exists.
  EXPECT_EQ(Keys(role), (std::vector<std::string>{"100000010", "100000020", "599990010", "600000010"}));
  EXPECT_NE(role.find(R"("ID":100000020,"Name":"","Role":1,"Star":0,"MaxStar":0,"Level":2,"HP":0,"Sex":0,)"
                      R"("NextLevel":0,"NextStar":0,"Skill":null,"Cost":null,)"),
            std::string::npos);
  EXPECT_NE(role.find(R"("ID":599990010,"Name":"","Role":5,"Star":9999,"MaxStar":0,"Level":1,"HP":0,"Sex":0,)"
                      R"("NextLevel":0,"NextStar":0,)"),
            std::string::npos);
  EXPECT_EQ(Keys(root.Read(root.Out("roleBattleAttr.json"))),
            (std::vector<std::string>{"100000010", "100000020", "599990010", "600000010"}));
  // Picks out the skip messages, since the log also holds lines about reading, writing and missing
  // costs. Their order shows that the cost and breach tables are checked before the role rows.
  std::vector<std::string> skipped;
  for (const auto& line : log.Lines())
    if (line.find("skipped") != std::string::npos) skipped.push_back(line);
  // The limit on Role_type comes from the 64-bit range: 92233720367 * 100000000 plus the largest
  // lower part, 99999999, still fits, while with 92233720368 the lower parts could overflow.
  EXPECT_EQ(skipped, (std::vector<std::string>{
                         "error: ExtractRole RoleMaterial.json row 2 skipped: Breach 12 is not within 0 to 9 of the role id",
                         "error: ExtractRole RoleBreachMaterial.json row 1 skipped: Breach -1 is not within 0 to 9 of the role id",
                         "error: ExtractRole Role.json row 2 skipped: Role_evolution 10000 is not within 0 to 9999 of the role id",
                         "error: ExtractRole Role.json row 3 skipped: Role_max_level 1000 is not within 0 to 999 of the role id",
                         "error: ExtractRole Role.json row 4 skipped: Role_evolution -1 is not within 0 to 9999 of the role id",
                         "error: ExtractRole Role.json row 7 skipped: Role_type 100000000000 is not within "
                         "-92233720367 to 92233720367 of the role id"}));
}

// The two output files treat an unreadable growth text differently. The role file takes the growth
// as 0, so HP stays 50 at level 2, whereas the battle file leaves the record out. Either text is
// enough for that: role 1 fails on the HP growth, role 2 on the attack growth.
TEST(ExtractRole, GrowthThatDoesNotReadLeavesTheBattleRecordsOut) {
  WorkRoot root;
  LogCapture log;
  RunRole(root, {.roles = R"([{"Role_type":1,"Role_max_level":2,"Role_hp":50,"Role_hp_up":"","Role_atk_up":"1"},)"
                          R"({"Role_type":2,"Role_max_level":1,"Role_hp":60,"Role_hp_up":"1","Role_atk_up":"x"}])"});
  std::string role = root.Read(root.Out("Role.json"));
  EXPECT_NE(role.find(R"("ID":100000020,"Name":"","Role":1,"Star":0,"MaxStar":0,"Level":2,"HP":50,)"), std::string::npos);
  EXPECT_EQ(root.Read(root.Out("roleBattleAttr.json")), "{}\n");
  std::vector<std::string> parse;
  for (const auto& line : log.Lines())
    if (line.find("ParseFloat") != std::string::npos) parse.push_back(line);
  // The two error lines belong to levels 1 and 2 of role 1. Role 2 adds none, because its HP
  // growth reads and the role file has no attack value. The three warnings name the battle records
  // that were left out.
  EXPECT_EQ(parse, (std::vector<std::string>{
                       R"(error: ExtractRole ParseFloat fail. strconv.ParseFloat: parsing "": invalid syntax)",
                       R"(error: ExtractRole ParseFloat fail. strconv.ParseFloat: parsing "": invalid syntax)",
                       "warning: ParseFloat error. 100000010  ", "warning: ParseFloat error. 100000020  ",
                       "warning: ParseFloat error. 200000010  x"}));
}

// "NaN" is accepted as a number when the table is read but cannot be written as JSON, and it
// spoils even level 1. The failure is confined to the role file; the battle records hold no combat
// power and are written as usual.
TEST(ExtractRole, ACombatPowerNoJsonHoldsFailsTheRoleFileOnly) {
  WorkRoot root;
  // Plants a previous output to prove that a failed encode leaves the old file untouched instead
  // of emptying or truncating it.
  root.Write(root.Out("Role.json"), "earlier");
  LogCapture log;
  RunRole(root, {.roles = R"([{"Role_type":1,"Role_max_level":1,"combatEffe_up":"NaN","Role_hp_up":"0","Role_atk_up":"0"}])"});
  EXPECT_EQ(root.Read(root.Out("Role.json")), "earlier");
  EXPECT_NE(root.Read(root.Out("roleBattleAttr.json")).find(R"("100000010")"), std::string::npos);
  auto lines = log.Lines();
  // With fewer than two lines, size() - 2 would wrap around to a huge index, so the test has to
  // stop here first.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "error: Encoder failed " + root.Out("Role.json") + ": json: unsupported value: NaN");
  EXPECT_EQ(lines.back(), "info: " + root.Out("roleBattleAttr.json") + " Encoder success");
}

// With none of the four inputs there, the run neither throws nor exits, and both outputs are still
// written as empty objects, not as null.
TEST(ExtractRole, MissingTablesWriteEmptyObjects) {
  WorkRoot root;
  ExtractRole(root.In("Role.json"), root.In("RoleMaterial.json"), root.In("RoleBreachMaterial.json"),
              root.In("exskill.json"));
  EXPECT_EQ(root.Read(root.Out("Role.json")), "{}\n");
  EXPECT_EQ(root.Read(root.Out("roleBattleAttr.json")), "{}\n");
}

// Separates three outcomes: lists that are too short throw Fault, a skill group without an unlock
// level is tolerated, and an unreadable Role_luk ends the process.
TEST(ExtractRole, ShortListsAreFaultsAndUnreadableRatesEndTheRun) {
  WorkRoot root;
  // In the first table the second unlock level is 5 and Role_max_level is 5, so that slot is
  // reached although Role_skill has a single group. The other three have cost entries with an id
  // but no count.
  const RoleTables faults[] = {
      // a reached skill slot beyond the skill groups
      {.roles = R"([{"Role_type":1,"Role_max_level":5,"Role_skill":[101],"skill_unlock_level":[1,5]}])"},
      {.roles = R"([{"Role_type":1,"Role_max_level":1,"StarUP_material":[[3002]]}])"},
      {.roles = R"([{"Role_type":1,"Role_max_level":1,"unlock_cost":[3001]}])"},
      {.roles = R"([{"Role_type":1,"Role_max_level":1}])", .levels = R"([{"Role_level":1,"Level_material":[[1]]}])"},
  };
  for (const auto& t : faults) EXPECT_THROW(RunRole(root, t), Fault) << t.roles << t.levels;
  // a skill group without an unlock level is never unlocked
  RunRole(root, {.roles = R"([{"Role_type":1,"Role_max_level":1,"Role_skill":[101,102],"skill_unlock_level":[1]}])"});
  // The reverse of the first fault: two groups with one unlock level. Group 102 is left out of the
  // list and nothing is thrown.
  EXPECT_NE(root.Read(root.Out("Role.json")).find(R"("Skill":[101],)"), std::string::npos);
  // The growth texts are readable here, which leaves Role_luk as the value that does not read.
  // Unlike a bad growth text, it stops the program with status 1, so the call runs in a child
  // process.
  EXPECT_EXIT(RunRole(root, {.roles = R"([{"Role_type":1,"Role_max_level":1,"Role_hp_up":"0","Role_atk_up":"0",)"
                                      R"("Role_luk":"abc"}])"}),
              ::testing::ExitedWithCode(1), "");
}

// Costs add up per item from row to row: item 1 has 10 at level 2 and 10 + 5 = 15 at level 3,
// where item 2 joins behind it. Level 4 costs nothing itself but repeats the totals so far, and
// level 1 writes null because nothing has been summed yet. Rows with a breach add to the same
// totals.
TEST(RoleAddupMaterials, RunningTotalsPerItem) {
  WorkRoot root;
  root.Write(root.In("RoleMaterial.json"),
             R"([{"Role_level":1,"Level_material":[],"Breach":0},{"Role_level":2,"Level_material":[[1,10]],"Breach":0},)"
             R"({"Role_level":3,"Level_material":[[1,5],[2,3]],"Breach":1},{"Role_level":4,"Level_material":[]}])");
  LogCapture log;
  RoleAddupMaterials(root.In("RoleMaterial.json"));
  EXPECT_EQ(root.Read(root.Out("RoleMaterial.json")),
            R"([{"Role_level":1,"Level_material":null,"Breach":0},{"Role_level":2,"Level_material":[[1,10]],"Breach":0},)"
            R"({"Role_level":3,"Level_material":[[1,15],[2,3]],"Breach":1},)"
            R"({"Role_level":4,"Level_material":[[1,15],[2,3]],"Breach":0}])"
            "\n");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: RoleMaterial.json Decoder success", "info: Encoder success"}));

  root.Write(root.In("RoleMaterial.json"), R"([{"Role_level":1,"Level_material":[[1]]}])");
  EXPECT_THROW(RoleAddupMaterials(root.In("RoleMaterial.json")), Fault);
  std::filesystem::remove(root.In("RoleMaterial.json"));
  RoleAddupMaterials(root.In("RoleMaterial.json"));
  // The missing table replaces the totals of the first run with an empty list, so an old result
  // does not survive a failed read.
  EXPECT_EQ(root.Read(root.Out("RoleMaterial.json")), "[]\n");
  // Lines() hands the captured lines over and clears them. The two lines of the first run were
  // taken by the comparison above and are not counted again here.
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 4u);  // the faulty table's read, then the missing one's open, decode and write
  EXPECT_EQ(lines[2], "error: RoleMaterial.json Decoder failed invalid argument");
}

}  // namespace
}  // namespace vandrel::exportjson
