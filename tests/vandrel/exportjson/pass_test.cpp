/*
 * Runs three exporters on small JSON tables in a scratch folder and compares the written files as
 * exact text, so key order, null against [] and the final newline all count. Reward entries start
 * with a kind: 0 is an item, 1 an equipment, 2 a box. The pass and process award exports take the
 * boxes as an argument and put a box's contents where the box stood, while the PVP export takes
 * none and drops box entries. Input files have to be written before the export is called, and a
 * captured log shows which oddities are reported.
 */
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/pass.hpp"
#include "vandrel/exportjson/process_award.hpp"
#include "vandrel/exportjson/pvp_ranking_reward.hpp"
#include "vandrel/platform/json/decode.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;
using Strings = std::vector<std::string>;

// Box 7: an item, an equipment, a box (never opened).
RewardBoxes PassBoxes() {
  RewardBoxes boxes;
  // Unmarshal returns an error that tests false on success. Box 8 sits inside box 7 and holds item
  // 999, so opening a second level would put a 999 into the outputs compared below.
  EXPECT_FALSE(json::Unmarshal(R"([{"ID":7,"RewardList":[[0,201,1],[1,31,1],[2,8,1]]},{"ID":8,"RewardList":[[0,999,1]]}])", boxes));
  return boxes;
}

class Pass : public ::testing::Test {
 protected:
  // Rewrites both inputs on each call, with an empty pass table, so a test can run several reward
  // tables in a row and see the effect of the rewards alone.
  void Run(const std::string& rewards) {
    root_.Write(root_.In("Pass.json"), "[]");
    root_.Write(root_.In("PassReward.json"), rewards);
    ExtractPass(root_.In("Pass.json"), root_.In("PassReward.json"), PassBoxes());
  }
  std::string Out(const std::string& name) { return root_.Read(root_.Out(name)); }
  WorkRoot root_;
};

// VIP reward entries are [id, count] without a kind: [1001,5,9] becomes id 1001 with count 5 and
// the 9 is ignored. They are appended after the prizes the row already has. A row without the
// lists writes null, not [].
TEST_F(Pass, ActivitiesWithTheirVipRewardsAsItems) {
  root_.Write(root_.In("Pass.json"), R"([
    {"id":1,"activityTime":[20240101,20240201],"buyVIPReward":[[1001,5,9],[1002,1]],"rewardId":3,"buyVIPPrize":[{"id":7,"count":7}],"extra":1},
    {"id":2}
  ])");
  root_.Write(root_.In("PassReward.json"), "[]");
  LogCapture log;
  ExtractPass(root_.In("Pass.json"), root_.In("PassReward.json"), {});
  EXPECT_EQ(Out("Pass.json"),
            R"([{"id":1,"activityTime":[20240101,20240201],"buyVIPReward":[[1001,5,9],[1002,1]],"rewardId":3,)"
            R"("buyVIPPrize":[{"id":7,"count":7},{"id":1001,"count":5},{"id":1002,"count":1}]},)"
            R"({"id":2,"activityTime":null,"buyVIPReward":null,"rewardId":0,"buyVIPPrize":null}])"
            "\n");
  EXPECT_EQ(Out("PassReward.json"), "{}\n");
  EXPECT_EQ(log.Lines(), Strings{});
}

// Groups and levels are object keys in text order, so "10" comes before "2". A second row for
// group 10, level 3 replaces the first completely; item 1 is gone. Empty entries and the unknown
// kind 9 are passed over.
TEST_F(Pass, RewardLevelsByGroupAndLevelWithBoxesInPlace) {
  LogCapture log;
  Run(R"([
    {"rewardId":10,"level":3,"Progress":1,"freeReward":[[0,1,1]]},
    {"rewardId":2,"level":1,"Progress":5,"freeReward":[[0,101,1],[2,7,1],[0,102,1]],"VIPReward":[[],[9],[1,41,2]]},
    {"rewardId":10,"level":3,"Progress":2,"freeReward":[[2,404,3]]}
  ])");
  EXPECT_EQ(Out("PassReward.json"),
            R"({"10":{"3":{"rewardId":10,"level":3,"Progress":2,"freeReward":[[2,404,3]],"VIPReward":null,)"
            R"("freePrize":{"Equips":null,"Materials":null},"vipPrize":{"Equips":null,"Materials":null}}},)"
            R"("2":{"1":{"rewardId":2,"level":1,"Progress":5,"freeReward":[[0,101,1],[2,7,1],[0,102,1]],"VIPReward":[[],[9],[1,41,2]],)"
            R"("freePrize":{"Equips":[31],"Materials":[{"id":101,"count":1},{"id":201,"count":1},{"id":102,"count":1}]},)"
            R"("vipPrize":{"Equips":[41,41],"Materials":null}}}})"
            "\n");
  // The entry [2,404,3] asks for an unknown box three times, and the warning is repeated for each
  // of the three.
  const std::string missing = "warning: withPassBox box == nil,award[1]:404";
  EXPECT_EQ(log.Lines(), (Strings{missing, missing, missing}));
}

TEST_F(Pass, ShortEntriesAreAFaultAndMissingTablesEndTheExport) {
  for (const char* rewards : {R"([{"freeReward":[[0,101]]}])", R"([{"VIPReward":[[1,31]]}])", R"([{"freeReward":[[2]]}])"}) {
    EXPECT_THROW(Run(rewards), Fault) << rewards;
  }
  root_.Write(root_.In("Pass.json"), R"([{"id":1,"buyVIPReward":[[1001]]}])");
  EXPECT_THROW(ExtractPass(root_.In("Pass.json"), root_.In("PassReward.json"), {}), Fault);
  // Still missing after the three Run calls too, whose pass table was valid: a fault in the reward
  // table also prevents the pass file.
  EXPECT_EQ(Out("Pass.json"), "<missing>");

  std::filesystem::remove(root_.In("PassReward.json"));
  root_.Write(root_.In("Pass.json"), "[]");
  // EXPECT_EXIT runs the call in a child process, because a missing or undecodable table ends the
  // program with status 1 instead of throwing.
  EXPECT_EXIT(ExtractPass(root_.In("Pass.json"), root_.In("PassReward.json"), {}), ::testing::ExitedWithCode(1), "");
  root_.Write(root_.In("PassReward.json"), R"([{"rewardId":"x"}])");
  EXPECT_EXIT(ExtractPass(root_.In("Pass.json"), root_.In("PassReward.json"), {}), ::testing::ExitedWithCode(1), "");
}

// Entries here have four numbers, with kind, id and count after the first. The award ID is the
// position in the list, so the leading 9 shows up as ID 0. Unknown box 404 and kind 3 still yield
// an award with null lists, and a missing count reads as 0 instead of being a fault.
TEST(ProcessAward, OneAwardPerEntryBoxesOpenedInPlace) {
  WorkRoot root;
  root.Write(root.In("ProgressReward.json"), R"([
    {"ID":1,"DungeonsID":2,"Difficulty":3,"Node":4,"RewardList":[[9,0,101,5],[1,1,31,2],[0,2,7,2],[0,2,404,1],[0,3,1,1],[0,0,102]]},
    {"ID":2,"RewardList":[]},
    {"ID":3}
  ])");
  LogCapture log;
  ExtractProcessAward(root.In("ProgressReward.json"), PassBoxes());
  EXPECT_EQ(root.Read(root.Out("ProgressReward.json")),
            R"([{"ID":1,"Chapter":2,"Difficulty":3,"Process":4,"Awards":[{"ID":0,"Materials":[{"id":101,"count":5}],"Equips":null},)"
            R"({"ID":1,"Materials":null,"Equips":[31,31]},)"
            R"({"ID":2,"Materials":[{"id":201,"count":1},{"id":201,"count":1}],"Equips":[31,31]},)"
            R"({"ID":3,"Materials":null,"Equips":null},{"ID":4,"Materials":null,"Equips":null},)"
            R"({"ID":5,"Materials":[{"id":102,"count":0}],"Equips":null}]},)"
            R"({"ID":2,"Chapter":0,"Difficulty":0,"Process":0,"Awards":[]},{"ID":3,"Chapter":0,"Difficulty":0,"Process":0,"Awards":[]}])"
            "\n");
  EXPECT_EQ(log.Lines(), (Strings{"info: ProgressReward.json Decoder success", "info: Encoder success"}));
  ExtractProcessAward(root.In("none.json"), PassBoxes());
  EXPECT_EQ(root.Read(root.Out("none.json")), "[]\n");
}

// The upper limit becomes Min and the lower limit Max, since rank 1 is the top. Equal items stay
// separate entries, and equipment 31 with count 2 is listed twice.
TEST(PVPRankingReward, BandsWithoutBoxes) {
  WorkRoot root;
  root.Write(root.In("PVPRankingReward.json"), R"([
    {"type":1,"rankingUpperLimit":1,"rankingLowerLimit":10,"reward":[[2,7,1],[0,101,3],[1,31,2],[0,101,3]]},
    {"type":2,"rankingUpperLimit":11,"rankingLowerLimit":20}
  ])");
  ExtractPVPRankingReward(root.In("PVPRankingReward.json"));
  EXPECT_EQ(root.Read(root.Out("PVPRankingReward.json")),
            R"([{"Type":1,"Min":1,"Max":10,"Materials":[{"id":101,"count":3},{"id":101,"count":3}],"Equips":[31,31]},)"
            R"({"Type":2,"Min":11,"Max":20,"Materials":null,"Equips":null}])"
            "\n");
  // Broken input is logged, and the good output of the first run is then overwritten with an empty
  // list.
  root.Write(root.In("PVPRankingReward.json"), "{");
  LogCapture log;
  ExtractPVPRankingReward(root.In("PVPRankingReward.json"));
  EXPECT_EQ(root.Read(root.Out("PVPRankingReward.json")), "[]\n");
  EXPECT_EQ(log.Lines(), (Strings{"error: PVPRankingReward.json Decoder failed unexpected end of JSON input", "info: Encoder success"}));
}

}  // namespace
}  // namespace vandrel::exportjson
