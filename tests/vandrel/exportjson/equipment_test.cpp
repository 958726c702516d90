// Equipment and equipment slots: records, next-star links and battle attributes.
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/body_level.hpp"
#include "vandrel/exportjson/equipment.hpp"
#include "vandrel/exportjson/fault.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;

// The run of battle fields that is zero in all four expected records below. It sits between HpUp
// and RoleRadio, so its place in the concatenation matters.
constexpr const char* kZeroBattle =
    R"("AtkSpeed":0,"AtkSpeedUp":0,"Shift":0,"AvdUp":0,"LukUp":0,"CrtUp":0,"AccuUp":0,)";

// Covers both outputs of one call: the equipment records with their next-star links, and the
// battle attributes. A link goes to the row with the same body and model and a star one higher: 20
// leads to 21 and 21 to 22, while 22 has none and gets 0. Row 30 has star 2 and model 7 as well,
// but body 2, so 20 does not link to it.
TEST(ExtractEquipmentV2, WeaponsThenWearWithNextStars) {
  WorkRoot root;
  root.Write(root.In("weapons.json"),
             // a weapon without a model is no equipment; the second is replaced by the wear row of its id
             R"([{"bodyId":1,"id":0,"level_id":10,"name":"无","star":1,"Atk_UP":"1"},)"
             R"({"bodyId":1,"id":7,"level_id":20,"name":"剑","star":1,"price":5,"atk":9,"atk_Levup":"0.5"}])");
  // The rows also try the ways a value can be incomplete: a material entry without a count, a
  // combatEffe_up that is no number, and a role_ratio that is no number.
  root.Write(root.In("wear.json"),
             R"([{"bodyId":1,"id":7,"level_id":20,"name":"甲<b>","star":1,"equiplev":10,"price":3,"skill":[3],)"
             R"("combatEffe":50,"combatEffe_up":"2.5","deco_material":[[3001,5,9]],"def":4},)"
             R"({"bodyId":1,"id":7,"level_id":21,"star":2,"combatEffe_up":"x","deco_material":[[3001]],"role_ratio":"0.5"},)"
             R"({"bodyId":1,"id":7,"level_id":22,"star":3,"role_ratio":"abc"},)"
             R"({"bodyId":2,"id":7,"level_id":30,"star":2}])");
  LogCapture log;
  ExtractEquipmentV2(root.In("weapons.json"), root.In("wear.json"));
  EXPECT_EQ(root.Read(root.Out("wear.json")),
            R"({"20":{"ID":20,"Name":"甲\u003cb\u003e","Star":1,"MaxLevel":10,"Model":7,"Body":1,"NextStar":21,"Price":3,)"
            R"("Extract":[{"id":3001,"count":5}],"ComBatEffe":50,"CombatEffeUp":2.5,"Skill":[3]},)"
            R"("21":{"ID":21,"Name":"","Star":2,"MaxLevel":0,"Model":7,"Body":1,"NextStar":22,"Price":0,)"
            R"("Extract":[{"id":3001,"count":0}],"ComBatEffe":0,"CombatEffeUp":0,"Skill":null},)"
            R"("22":{"ID":22,"Name":"","Star":3,"MaxLevel":0,"Model":7,"Body":1,"NextStar":0,"Price":0,)"
            R"("Extract":null,"ComBatEffe":0,"CombatEffeUp":0,"Skill":null},)"
            R"("30":{"ID":30,"Name":"","Star":2,"MaxLevel":0,"Model":7,"Body":2,"NextStar":0,"Price":0,)"
            R"("Extract":null,"ComBatEffe":0,"CombatEffeUp":0,"Skill":null}})"
            "\n");
  // every row has a battle record, the later of one id winning, except the unreadable role ratio
  EXPECT_EQ(root.Read(root.Out("equipBattleAttr.json")),
            std::string(R"({"10":{"ID":10,"MaxLevel":0,"Atk":0,"AtkLevUp":0,"AtkUp":1,"Def":0,"DefLevUp":0,"DefUp":0,)"
                        R"("Hp":0,"HpLevUp":0,"HpUp":0,)") +
                kZeroBattle + R"("RoleRadio":0,"Skill":null,"BossUp":0,"MonUp":0},)" +
                R"("20":{"ID":20,"MaxLevel":10,"Atk":0,"AtkLevUp":0,"AtkUp":0,"Def":4,"DefLevUp":0,"DefUp":0,)"
                R"("Hp":0,"HpLevUp":0,"HpUp":0,)" +
                kZeroBattle + R"("RoleRadio":0,"Skill":[3],"BossUp":0,"MonUp":0},)" +
                R"("21":{"ID":21,"MaxLevel":0,"Atk":0,"AtkLevUp":0,"AtkUp":0,"Def":0,"DefLevUp":0,"DefUp":0,)"
                R"("Hp":0,"HpLevUp":0,"HpUp":0,)" +
                kZeroBattle + R"("RoleRadio":0.5,"Skill":null,"BossUp":0,"MonUp":0},)" +
                R"("30":{"ID":30,"MaxLevel":0,"Atk":0,"AtkLevUp":0,"AtkUp":0,"Def":0,"DefLevUp":0,"DefUp":0,)"
                R"("Hp":0,"HpLevUp":0,"HpUp":0,)" +
                kZeroBattle + R"("RoleRadio":0,"Skill":null,"BossUp":0,"MonUp":0}})" + "\n");
  // The log shows how differently unreadable numbers are treated: "abc" as role ratio of 22 leaves
  // a warning and costs the battle record, while "x" as combatEffe_up of 21 becomes 0 without a
  // line. The warning falls between the two encoder lines, after the equipment file is written.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: " + root.In("weapons.json") + " Decoder success",
                                                   "info: " + root.In("wear.json") + " Decoder success",
                                                   "info: Encoder success", "warning: ParseFloat error. 22  abc",
                                                   "info: Encoder success"}));
}

// Separates the two ways the run can end: a table that is missing or has a mistyped field throws a
// Fault, which a caller can catch, while an unreadable attack value exits the process with code 1.
TEST(ExtractEquipmentV2, TablesItCannotDoWithoutEndTheRun) {
  WorkRoot root;
  LogCapture log;
  // The wear table is valid and empty, so the failures below can only come from the weapons.
  root.Write(root.In("wear.json"), "[]");
  EXPECT_THROW(ExtractEquipmentV2(root.In("weapons.json"), root.In("wear.json")), Fault);
  // Here the table exists but holds level_id as a string. Where the box tables fall back to zero
  // on such an error, this converter gives up.
  root.Write(root.In("weapons.json"), R"([{"level_id":"1"}])");
  EXPECT_THROW(ExtractEquipmentV2(root.In("weapons.json"), root.In("wear.json")), Fault);
  // Neither of the failed calls got as far as writing the equipment file.
  EXPECT_EQ(root.Read(root.Out("wear.json")), "<missing>");
  auto lines = log.Lines();
  // The missing table gives a read error and a decode error, the mistyped one only a decode error.
  // The assertion protects the indexes below.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "error: " + root.In("weapons.json") + " Decoder failed invalid argument");
  EXPECT_EQ(lines[2], "error: " + root.In("weapons.json") +
                          R"( Decoder failed json: cannot unmarshal string into field "level_id" of type integer)");

  // Unlike the role ratio, which only costs its row the battle record, an Atk_UP that is no number
  // is fatal. The exit happens in a child process, so the test itself goes on.
  root.Write(root.In("weapons.json"), R"([{"id":1,"level_id":1,"Atk_UP":"abc"}])");
  EXPECT_EXIT(ExtractEquipmentV2(root.In("weapons.json"), root.In("wear.json")), ::testing::ExitedWithCode(1), "");
}

// Two input tables become three files: the slot levels from the first, and the steps and their
// battle attributes from the second.
TEST(ExtractBodyLeveUp, SlotLevelsStepsAndStepBattleAttributes) {
  WorkRoot root;
  // Id 2 comes twice and out of order. The later row replaces the earlier one, so level 3 is
  // expected, and its material [1001] without a count is written with 0. The output is ordered by
  // key, not by row.
  root.Write(root.In("equipment_materials.json"),
             R"([{"id":2,"bodyId":1,"level":2,"material":[[1001,5]]},{"id":1,"bodyId":1,"level":1},)"
             R"({"id":2,"bodyId":1,"level":3,"material":[[1001]]}])");
  // The percentages arrive as strings and leave as numbers. The value 1e-7 is small enough to be
  // written with an exponent, where 0.5 is not.
  root.Write(root.In("EquipmentPositionUpgrade.json"),
             R"([{"id":5,"bodyId":2,"star":3,"cost":[[1002,1,7]],"inlayNum":2,"gemstoneType":[1,2],"combatEffe":40,)"
             R"("dps":7,"Atk_UP":"0.5","def":3,"Blood_UP":"1e-7","shift":1},{"id":6,"bodyId":2,"star":4}])");
  LogCapture log;
  ExtractBodyLeveUp(root.In("equipment_materials.json"), root.In("EquipmentPositionUpgrade.json"));
  EXPECT_EQ(root.Read(root.Out("equipment_materials.json")),
            R"({"1":{"Id":1,"Body":1,"Level":1,"Materials":null},"2":{"Id":2,"Body":1,"Level":3,)"
            R"("Materials":[{"id":1001,"count":0}]}})"
            "\n");
  // Row 6 leaves out most fields and shows the defaults, 0 for numbers and null for lists. In row
  // 5 the third value of the cost entry [1002,1,7] is dropped.
  EXPECT_EQ(root.Read(root.Out("EquipmentPositionUpgrade.json")),
            R"({"5":{"Id":5,"Body":2,"Step":3,"SlotNum":2,"SlotType":[1,2],"Materials":[{"id":1002,"count":1}],)"
            R"("ComBatEffe":40},"6":{"Id":6,"Body":2,"Step":4,"SlotNum":0,"SlotType":null,"Materials":null,"ComBatEffe":0}})"
            "\n");
  // The battle attributes go to a file of their own under the same ids. Row 6 has none in the
  // table and still gets a record, filled with zeros.
  EXPECT_EQ(root.Read(root.Out("stepBattleAttr.json")),
            R"({"5":{"ID":5,"Body":0,"Step":0,"Dps":7,"AtkUp":0.5,"Def":3,"DefUp":0,"Hp":0,"HpUp":1e-7,"AtkSpeed":0,)"
            R"("AtkSpeedUp":0,"Shift":1,"AvdUp":0,"LukUp":0,"CrtUp":0,"AccuUp":0,"BossUp":0,"MonUp":0},)"
            R"("6":{"ID":6,"Body":0,"Step":0,"Dps":0,"AtkUp":0,"Def":0,"DefUp":0,"Hp":0,"HpUp":0,"AtkSpeed":0,)"
            R"("AtkSpeedUp":0,"Shift":0,"AvdUp":0,"LukUp":0,"CrtUp":0,"AccuUp":0,"BossUp":0,"MonUp":0}})"
            "\n");
  // Two tables read and three files written leave one line apiece.
  EXPECT_EQ(log.Lines().size(), 5u);

  // the slot levels are written before the step table is loaded
  std::filesystem::remove(root.In("EquipmentPositionUpgrade.json"));
  // The file from the first call has to go as well, or the last check would pass on the leftover.
  std::filesystem::remove(root.Out("equipment_materials.json"));
  EXPECT_THROW(ExtractBodyLeveUp(root.In("equipment_materials.json"), root.In("EquipmentPositionUpgrade.json")), Fault);
  // The step table is missing, so the call ends in a Fault, but the slot levels are already on
  // disk by then. A failed run can therefore leave part of its output behind.
  EXPECT_NE(root.Read(root.Out("equipment_materials.json")), "<missing>");
}

}  // namespace
}  // namespace vandrel::exportjson
