// Talents, talent costs and divination.
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/divination_base.hpp"
#include "vandrel/exportjson/divination_item.hpp"
#include "vandrel/exportjson/talent.hpp"
#include "vandrel/exportjson/talent_cost.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;

// Text that is not a number, such as "abc" or "x", is written as 0, and so is empty text. The
// second row of talent 5 replaces the first, so its MaxLevel is 2. Keys are ordered as text, which
// puts 10 before 5.
TEST(ExtractTalent, TalentsByIdTextWithChecksThatOnlyLog) {
  WorkRoot root;
  root.Write(root.In("talent.json"),
             R"([{"talent_Id":5,"max_level":0,"value_up":"1"},)"
             R"({"talent_Id":10,"max_level":3,"value_up":"0.5","base_value":"2","combatEffe":7,"combatEffe_up":"1.5"},)"
             R"({"talent_Id":9,"max_level":3,"value_up":"abc","base_value":"x"},)"
             R"({"talent_Id":5,"max_level":2,"value_up":""},{"talent_Id":0,"max_level":1,"value_up":"1"}])");
  LogCapture log;
  ExtractTalent(root.In("talent.json"));
  EXPECT_EQ(root.Read(root.Out("talent.json")),
            R"({"0":{"ID":0,"MaxLevel":1,"BaseValue":0,"UpValue":1,"ComBatEffe":0,"CombatEffeUp":0},)"
            R"("10":{"ID":10,"MaxLevel":3,"BaseValue":2,"UpValue":0.5,"ComBatEffe":7,"CombatEffeUp":1.5},)"
            R"("5":{"ID":5,"MaxLevel":2,"BaseValue":0,"UpValue":0,"ComBatEffe":0,"CombatEffeUp":0},)"
            R"("9":{"ID":9,"MaxLevel":3,"BaseValue":0,"UpValue":0,"ComBatEffe":0,"CombatEffeUp":0}})"
            "\n");
  // Four of the five rows are logged, all but talent 10, and each is checked as it is read, so the
  // replaced row of talent 5 has its entry too. The rows are printed with their source text, where
  // an empty text leaves only the spaces around it.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: talent.json Decoder success",
                                                   "error: found talent error {5 0 1  0 }",
                                                   "error: found talent error {9 3 abc x 0 }",
                                                   "error: found talent error {5 2   0 }",
                                                   "error: found talent error {0 1 1  0 }", "info: Encoder success"}));
}

// The first two numbers of a cost row are id and count: [1001,5,9] loses the 9 and [1002] gets
// count 0 instead of a Fault. The later row for times 1 wins although its cost is empty. A row
// with no cost at all is written as an empty array, not null.
TEST(ExtractTalentCost, CostsByTimesWithTwoNumbersAPair) {
  WorkRoot root;
  root.Write(root.In("talentCost.json"),
             R"([{"times":2,"cost":[[1001,5,9],[1002]]},{"times":0},{"times":1,"cost":[[1001,1]]},{"times":1,"cost":[]}])");
  LogCapture log;
  ExtractTalentCost(root.In("talentCost.json"));
  EXPECT_EQ(root.Read(root.Out("talentCost.json")),
            R"({"0":{"Times":0,"Cost":[]},"1":{"Times":1,"Cost":[]},)"
            R"("2":{"Times":2,"Cost":[{"id":1001,"count":5},{"id":1002,"count":0}]}})"
            "\n");
  // The row with times 0 and no cost fails two checks and is logged twice; the later row for times
  // 1 fails only the one for its cost.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: talentCost.json Decoder success",
                                                   "error: found talent cost error {0 []}",
                                                   "error: found talent cost error {0 []}",
                                                   "error: found talent cost error {1 []}", "info: Encoder success"}));
}

// A missing table stops neither step: each logs its errors and goes on to write an empty object.
TEST(ExtractTalent, MissingTablesWriteEmptyObjects) {
  WorkRoot root;
  LogCapture log;
  ExtractTalent(root.In("talent.json"));
  ExtractTalentCost(root.In("talentCost.json"));
  EXPECT_EQ(root.Read(root.Out("talent.json")), "{}\n");
  EXPECT_EQ(root.Read(root.Out("talentCost.json")), "{}\n");
  auto lines = log.Lines();
  // Three entries for each of the two calls; the first two of a call are the failed read and the
  // failed decode.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[0].starts_with("error: 读取日志文件失败 open " + root.In("talent.json"))) << lines[0];
  EXPECT_EQ(lines[1], "error: talent.json Decoder failed invalid argument");
}

// The output is one object and not a list, so rows after the first have no place in it. Only two
// numbers of BaseExpend are used: the 9 in [1002,20,9] is dropped.
TEST(ExportDivinationBase, TheFirstRowOnly) {
  WorkRoot root;
  root.Write(root.In("DivinationBase.json"),
             R"([{"BaseExpend":[1002,20,9],"UpExpend":5,"MaxExpend":100},{"BaseExpend":[1001,1],"UpExpend":1}])");
  ExportDivinationBase(root.In("DivinationBase.json"));
  EXPECT_EQ(root.Read(root.Out("DivinationBase.json")), R"({"Cost":{"id":1002,"count":20},"AccCost":5,"MaxCost":100})"
                                                        "\n");
  // A BaseExpend with one number keeps its id and gets count 0; fields left out of the row are 0
  // too.
  root.Write(root.In("DivinationBase.json"), R"([{"BaseExpend":[1002]}])");
  ExportDivinationBase(root.In("DivinationBase.json"));
  EXPECT_EQ(root.Read(root.Out("DivinationBase.json")), R"({"Cost":{"id":1002,"count":0},"AccCost":0,"MaxCost":0})"
                                                        "\n");
  // Without the table the object is still written with every number 0, unlike the talent steps,
  // which write an empty object.
  std::filesystem::remove(root.In("DivinationBase.json"));
  ExportDivinationBase(root.In("DivinationBase.json"));
  EXPECT_EQ(root.Read(root.Out("DivinationBase.json")), R"({"Cost":{"id":0,"count":0},"AccCost":0,"MaxCost":0})"
                                                        "\n");
}

// Entry 1 takes the first of two rows for buff 7, so its Type is 1 and not 2; here the earlier row
// wins. Entry 2 names buff 8, which has no row, and is left out of the output. An empty Weight
// stays an empty array.
TEST(ExportDivinationItem, EntriesJoinedWithTheirFirstBuff) {
  WorkRoot root;
  root.Write(root.In("DivinationDetails.json"),
             R"([{"ID":1,"BuffID":7,"FirstChance":30,"Weight":[1,2]},{"ID":2,"BuffID":8,"FirstChance":1},)"
             R"({"ID":3,"BuffID":9,"Weight":[]}])");
  root.Write(root.In("DivinationBuff.json"),
             R"([{"ID":7,"BUFFType":1,"BuffValue":10,"BuffTime":60,"BuffAddTime":30,"BuffAddNum":3},)"
             R"({"ID":7,"BUFFType":2},{"ID":9,"BUFFType":5}])");
  LogCapture log;
  ExportDivinationItem(root.In("DivinationDetails.json"), root.In("DivinationBuff.json"));
  EXPECT_EQ(root.Read(root.Out("DivinationItems.json")),
            R"([{"ID":1,"BuffId":7,"FirstChance":30,"OrdinaryChance":[1,2],"Type":1,"GainValue":10,"TimeLen":60,)"
            R"("AddTimeLen":30,"MaxAddCount":3},)"
            R"({"ID":3,"BuffId":9,"FirstChance":0,"OrdinaryChance":[],"Type":5,"GainValue":0,"TimeLen":0,)"
            R"("AddTimeLen":0,"MaxAddCount":0}])"
            "\n");
  // The 8 in the warning is the buff id that was looked up, not the id of the entry that was left
  // out, which is 2.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: DivinationDetails.json Decoder success",
                                                   "info: DivinationBuff.json Decoder success",
                                                   "warning: find buf error. 8", "info: Encoder success"}));

  // no entry with its buff: null
  std::filesystem::remove(root.In("DivinationBuff.json"));
  ExportDivinationItem(root.In("DivinationDetails.json"), root.In("DivinationBuff.json"));
  EXPECT_EQ(root.Read(root.Out("DivinationItems.json")), "null\n");
}

}  // namespace
}  // namespace vandrel::exportjson
