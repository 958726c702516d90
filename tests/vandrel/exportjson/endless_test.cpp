/*
 * Checks the Endless converters, from prize tables to passport packs, on small tables made up in
 * the tests. A test writes its input under root_.In, calls the converter, and compares the file of
 * the same name under root_.Out character by character; the pack converter returns goods instead,
 * which are compared as text. The prize and passport list converters also take reward boxes, which
 * EndlessBoxes supplies. Log lines are captured from the moment a LogCapture exists, and reading
 * them empties it, so a second read holds only what came since.
 */
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/goods_text.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/endless_base.hpp"
#include "vandrel/exportjson/endless_pass_gift.hpp"
#include "vandrel/exportjson/endless_passport.hpp"
#include "vandrel/exportjson/endless_prize.hpp"
#include "vandrel/exportjson/endless_unlock.hpp"
#include "vandrel/platform/json/decode.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;
using Strings = std::vector<std::string>;

// Box 7 holds an item, an equipment and a box (never opened); box 7 again later is not used.
RewardBoxes EndlessBoxes() {
  RewardBoxes boxes;
  // Unmarshal returns an error that is false on success. The items 999 and 555 serve as markers:
  // either one in an output would show that an inner box was opened or that the later box 7 was
  // used.
  EXPECT_FALSE(json::Unmarshal(
      R"([{"ID":7,"RewardList":[[0,201,1],[1,31,1],[2,8,1]]},{"ID":8,"RewardList":[[0,999,1]]},{"ID":7,"RewardList":[[0,555,1]]}])",
      boxes));
  return boxes;
}

class Endless : public ::testing::Test {
 protected:
  std::string Out(const std::string& name) { return root_.Read(root_.Out(name)); }
  WorkRoot root_;
};

// A box's contents follow the row's own entries even when the box is listed first: row 1 starts
// with box 7, yet its item 201 comes after both 101 entries and its equipment 31 after the two
// 41s. Equal items are not merged.
TEST_F(Endless, LevelAndRankPrizesPutBoxContentsBehind) {
  // Row 2 opens box 7 twice, which gives 201 and 31 twice over, while the unknown box 99 adds
  // nothing and raises no error. Row 3 has an empty list and ends with null in both fields.
  root_.Write(root_.In("EndlessLevelReward.json"), R"([
    {"ID":1,"LevelNum":5,"RewardList":[[2,7,1],[0,101,3],[0,101,3],[1,41,2]]},
    {"ID":2,"LevelNum":6,"RewardList":[[2,7,2],[2,99,1]]},
    {"ID":3,"LevelNum":7,"RewardList":[]}
  ])");
  root_.Write(root_.In("EndlessRankingReward.json"), R"([{"ID":1,"MinRanking":1,"MaxRanking":10,"RankRewardList":[[0,101,3],[2,7,1]]}])");
  LogCapture log;
  ExportEndlessLevelPrize(root_.In("EndlessLevelReward.json"), EndlessBoxes());
  ExportEndlessRankPrize(root_.In("EndlessRankingReward.json"), EndlessBoxes());
  EXPECT_EQ(Out("EndlessLevelReward.json"),
            R"([{"ID":1,"Level":5,"Materials":[{"id":101,"count":3},{"id":101,"count":3},{"id":201,"count":1}],"Equips":[41,41,31]},)"
            R"({"ID":2,"Level":6,"Materials":[{"id":201,"count":1},{"id":201,"count":1}],"Equips":[31,31]},)"
            R"({"ID":3,"Level":7,"Materials":null,"Equips":null}])"
            "\n");
  EXPECT_EQ(Out("EndlessRankingReward.json"),
            R"([{"ID":1,"Min":1,"Max":10,"Materials":[{"id":101,"count":3},{"id":201,"count":1}],"Equips":[31]}])"
            "\n");
  // These converters log the bare file name without its directory.
  EXPECT_EQ(log.Lines(), (Strings{"info: EndlessLevelReward.json Decoder success", "info: Encoder success",
                                  "info: EndlessRankingReward.json Decoder success", "info: Encoder success"}));
}

// Pins how a converter writes "nothing": [] for the two prize files, null for the other three. A
// reader of these files may tell the two apart, so the forms must not drift.
TEST_F(Endless, EmptyFormsOfEachFile) {
  LogCapture log;
  ExportEndlessLevelPrize(root_.In("EndlessLevelReward.json"), {});
  ExportEndlessRankPrize(root_.In("EndlessRankingReward.json"), {});
  ExtractEndlessPassportList(root_.In("EndlessPassportList.json"), {});
  ExtractEndlessLevelLimit(root_.In("EndlessLevelUnlock.json"));
  // The base table has to exist, if only as an empty list, because a missing one ends the process.
  // The missing passport base beside it is merely logged.
  root_.Write(root_.In("EndlessBase.json"), "[]");
  LoadEndlessBase(root_.In("EndlessBase.json"), root_.In("EndlessPassportBase.json"));
  EXPECT_EQ(Out("EndlessLevelReward.json"), "[]\n");
  EXPECT_EQ(Out("EndlessRankingReward.json"), "[]\n");
  EXPECT_EQ(Out("EndlessPassportList.json"), "null\n");
  EXPECT_EQ(Out("EndlessLevelUnlock.json"), "null\n");
  EXPECT_EQ(Out("EndlessBase.json"), "null\n");
  auto lines = log.Lines();
  // Four missing tables give three lines apiece (read error, decode error, encoder success), which
  // makes 12. The base call adds its decoder success, two lines for the missing passport base and
  // its encoder line, 16 in all. The assertion stops the test before the indexes below could run
  // past the end.
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[1], "error: EndlessLevelReward.json Decoder failed invalid argument");
  EXPECT_EQ(lines[2], "info: Encoder success");
  // The wording differs between converters, here by the full stop after "failed", and is checked
  // as it stands.
  EXPECT_EQ(lines[7], "error: EndlessPassportList.json Decoder failed. invalid argument");
  EXPECT_EQ(lines[8], "info: EndlessPass Encoder success");
  EXPECT_EQ(lines[11], "info: EndlessLimit Encoder success");
  EXPECT_EQ(lines[12], "info: EndlessBase.json Decoder success");
  EXPECT_EQ(lines[15], "info: EndlessPass Encoder success");
}

// NeedExp becomes the total up to and including the row: 100, 100 + 150 = 250, 250 + 200 = 450.
TEST_F(Endless, PassportLevelsSumTheirExperience) {
  // The tiers cover the odd shapes of an entry. Kind 5 and the two-element [1,31] give nothing,
  // the fourth value in [0,102,1,9] is ignored, and [2,7,2] opens box 7 twice.
  root_.Write(root_.In("EndlessPassportList.json"), R"([
    {"ID":1,"NeedExp":100,"Ordinary":[0,101,1],"Middle":[2,7,2],"Senior":[5,1,1]},
    {"ID":2,"NeedExp":150,"Ordinary":[1,31],"Middle":[0,102,1,9]},
    {"ID":3,"NeedExp":200}
  ])");
  ExtractEndlessPassportList(root_.In("EndlessPassportList.json"), EndlessBoxes());
  const std::string empty = R"({"Materials":null,"Equips":null})";
  EXPECT_EQ(Out("EndlessPassportList.json"),
            R"([{"ID":1,"NeedExp":100,"Ordinary":{"Materials":[{"id":101,"count":1}],"Equips":null},)"
            R"("Middle":{"Materials":[{"id":201,"count":1},{"id":201,"count":1}],"Equips":[31,31]},"Senior":)" +
                empty + "}," +
                R"({"ID":2,"NeedExp":250,"Ordinary":)" + empty +
                R"(,"Middle":{"Materials":[{"id":102,"count":1}],"Equips":null},)"
                // a missing tier reads as [0, 0, 0]: item 0, none of it
                R"("Senior":{"Materials":[{"id":0,"count":0}],"Equips":null}},)"
                R"({"ID":3,"NeedExp":450,"Ordinary":{"Materials":[{"id":0,"count":0}],"Equips":null},)"
                R"("Middle":{"Materials":[{"id":0,"count":0}],"Equips":null},"Senior":{"Materials":[{"id":0,"count":0}],"Equips":null}}])"
                "\n");
}

// A row that unlocks nothing is still written and repeats the total so far: 2, 2 + 0 = 2, 2 + 3 =
// 5.
TEST_F(Endless, UnlocksSumTheirLevels) {
  root_.Write(root_.In("EndlessLevelUnlock.json"),
              R"([{"Days":1,"UnlockNum":2},{"Days":2,"UnlockNum":0},{"Days":3,"UnlockNum":3}])");
  ExtractEndlessLevelLimit(root_.In("EndlessLevelUnlock.json"));
  EXPECT_EQ(Out("EndlessLevelUnlock.json"),
            R"([{"Days":1,"UnlockNum":2},{"Days":2,"UnlockNum":2},{"Days":3,"UnlockNum":5}])"
            "\n");
}

TEST_F(Endless, BaseSettingsTakeThePassportAdditions) {
  // The second row has only a RankNum, which shows the defaults: 0 for numbers and null for lists.
  // The empty skill list of the first row is present in the input and therefore stays [].
  root_.Write(root_.In("EndlessBase.json"), R"([
    {"RankNum":100,"RankStatisticsRange":2,"DurationDays":7,"SettlementDays":1,"TurntableVacancy":3,"TurntableSlot":4,
     "TurntableSkillList":[],"ExpPrice":[1002,5],"AExpBuyMax":9,"getSkillCost":[[1,2],[3]]},
    {"RankNum":1}
  ])");
  // A case pairs a pack table with the two additions it should produce. The rate is divided by
  // 100, and the GetType decides which addition it sets: 6 with 15 gives Mid 0.15, 7 with 30 gives
  // Ser 0.3. In the second case the 0.2 of the first pack survives in neither field.
  struct Case {
    std::string packs, additions;
  } cases[] = {
      {R"([{"GetType":7,"GetPassportExpRate":30},{"GetType":6,"GetPassportExpRate":15}])",
       R"("MidPassExpAddition":0.15,"SerPassExpAddition":0.3)"},
      // later packs overwrite earlier ones
      {R"([{"GetType":0,"GetPassportExpRate":20},{"GetType":2,"GetPassportExpRate":100},{"GetType":7,"GetPassportExpRate":1}])",
       R"("MidPassExpAddition":1,"SerPassExpAddition":0.01)"},
      {"[]", R"("MidPassExpAddition":0,"SerPassExpAddition":0)"},
  };
  // Only the pack table changes between rounds; each call rewrites the output file, so no result
  // carries over. Both records must show the same additions.
  for (const auto& c : cases) {
    root_.Write(root_.In("EndlessPassportBase.json"), c.packs);
    LoadEndlessBase(root_.In("EndlessBase.json"), root_.In("EndlessPassportBase.json"));
    EXPECT_EQ(Out("EndlessBase.json"),
              R"([{"RankNum":100,"RankStatisticsRange":2,"DurationDays":7,"SettlementDays":1,"TurntableVacancy":3,)"
              R"("TurntableSlot":4,"TurntableSkillList":[],"ExpPrice":[1002,5],"AExpBuyMax":9,)" +
                  c.additions + R"(,"getSkillCost":[[1,2],[3]]},)" +
                  R"({"RankNum":1,"RankStatisticsRange":0,"DurationDays":0,"SettlementDays":0,"TurntableVacancy":0,)"
                  R"("TurntableSlot":0,"TurntableSkillList":null,"ExpPrice":null,"AExpBuyMax":0,)" +
                  c.additions + R"(,"getSkillCost":null}])" + "\n")
        << c.packs;
  }
}

TEST_F(Endless, AMissingBaseTableEndsTheExport) {
  // The earlier content is there to show that the export stops before it touches the output file.
  root_.Write(root_.Out("EndlessBase.json"), "earlier");
  // The call runs in a child process, since it ends with exit code 1. The child works on the same
  // files on disk, so the check below would see anything it had written.
  EXPECT_EXIT(LoadEndlessBase(root_.In("EndlessBase.json"), root_.In("EndlessPassportBase.json")),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(Out("EndlessBase.json"), "earlier");
}

// The GetType picks the item paid with: 3 gives 1010, 6 gives 1002, and 7 and 8 give 0.
// AddPassportExp turns into item 10002 and ReturnDiamond into item 1002, in that order, and an
// amount of zero adds no item. That leaves pack 4 without items.
TEST_F(Endless, PassportPacksAsGoods) {
  root_.Write(root_.In("EndlessPassportBase.json"), R"([
    {"GiftPackID":1,"GoodsType":3,"Name":"高级","GetType":7,"Price":60,"RewardNum":2,"ReturnDiamond":50,"AddPassportExp":0,"GetPassportExpRate":30},
    {"GiftPackID":2,"GoodsType":3,"GetType":3,"Price":30,"ReturnDiamond":0,"AddPassportExp":500},
    {"GiftPackID":3,"GetType":6,"Price":1,"ReturnDiamond":5,"AddPassportExp":6},
    {"GiftPackID":4,"GetType":8,"Price":1}
  ])");
  LogCapture log;
  EXPECT_EQ(GoodsTexts(ExtractEndlessPassGift(root_.In("EndlessPassportBase.json"))),
            (Strings{"id=1 cost=[{0 60}] type=3 ad=1 items=[{1002 50}]", "id=2 cost=[{1010 30}] type=3 ad=1 items=[{10002 500}]",
                     "id=3 cost=[{1002 1}] ad=1 items=[{10002 6} {1002 5}]", "id=4 cost=[{0 1}] ad=1"}));
  EXPECT_EQ(log.Lines(), Strings{"info: EndlessPassportBase.json Decoder success"});
  // A table that cannot be parsed gives an empty list and one error line, not an exception or an
  // exit.
  root_.Write(root_.In("EndlessPassportBase.json"), "{");
  EXPECT_TRUE(ExtractEndlessPassGift(root_.In("EndlessPassportBase.json")).empty());
  EXPECT_EQ(log.Lines(), Strings{"error: EndlessPassportBase.json Decoder failed, unexpected end of JSON input"});
}

}  // namespace
}  // namespace vandrel::exportjson
