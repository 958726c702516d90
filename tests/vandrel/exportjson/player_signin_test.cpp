// Player levels and sign-in.
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/player_level.hpp"
#include "vandrel/exportjson/signin.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;

// An equipment is listed once per count, so [1,3001,2] gives 3001 twice and [1,5,0] gives nothing.
// An item of count 0 is logged but kept; [] and [0,9] are logged and left out; the box entry
// disappears without a line. Level 2 occurs twice and the later row wins.
TEST(ExtractPlayer, RewardsSplitIntoItemsAndEquipmentKeyedByLevelText) {
  WorkRoot root;
  root.Write(root.In("playerLevel.json"),
             R"([{"level":1,"exp":0,"reward":[]},{"level":2,"exp":0},)"
             R"({"level":10,"exp":50,"reward":[[1,3001,2],[0,1001,50],[0,1001,0],[2,7,1],[1,5,0],[],[0,9]]},)"
             R"({"level":2,"exp":20,"reward":[[0,1002,1]]},{"level":0,"exp":1}])");
  LogCapture log;
  ExtractPlayer(root.In("playerLevel.json"));
  // Levels without rewards write [] here, not null. The keys sort as text, which puts "10" before
  // "2".
  EXPECT_EQ(root.Read(root.Out("playerLevel.json")),
            R"({"0":{"Level":0,"Exp":1,"Reward":[],"RewardEquip":[]},)"
            R"("1":{"Level":1,"Exp":0,"Reward":[],"RewardEquip":[]},)"
            R"("10":{"Level":10,"Exp":50,"Reward":[{"id":1001,"count":50},{"id":1001,"count":0}],"RewardEquip":[3001,3001]},)"
            R"("2":{"Level":2,"Exp":20,"Reward":[{"id":1002,"count":1}],"RewardEquip":[]}})"
            "\n");
  // Lines follow the input rows, not the sorted keys. Levels 2 and 0 are reported because their
  // reward list is absent; level 1, with an empty list, is not.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "info: playerLevel.json Decoder success", "error: found player error 2",
                             "error: found player error 10",  // [0,1001,0]
                             "error: found player error 10",  // []
                             "error: found player error 10",  // [0,9]
                             "error: found player error 0", "info: Encoder success"}));
}

TEST(ExtractPlayer, AMissingTableWritesAnEmptyObject) {
  WorkRoot root;
  LogCapture log;
  ExtractPlayer(root.In("playerLevel.json"));
  EXPECT_EQ(root.Read(root.Out("playerLevel.json")), "{}\n");
  auto lines = log.Lines();
  // Stops the test before the lines are indexed if fewer came. The third line, from the write, is
  // counted but not compared.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("error: 读取日志文件失败 open " + root.In("playerLevel.json"))) << lines[0];
  EXPECT_EQ(lines[1], "error: playerLevel.json Decoder failed invalid argument");
}

// The day text becomes the key: 第一天 gives 1 and 第七天 gives 7. Texts that do not convert, 第八天 and
// 第1天, both land on key 0, where the later row replaces the earlier. Entries are fixed at three
// numbers, so [1,10000001] gains a 0 and [0,1,2,3] loses its 3.
TEST(ExtractSignin, RewardListsByDayNumber) {
  WorkRoot root;
  root.Write(root.In("Sign.json"),
             R"([{"DaysString":"第一天","Reward":[[0,1001,5]],"Reward2":[[2,5,1]]},)"
             R"({"DaysString":"第八天","Reward":[[2,5,1]]},{"DaysString":"第1天","Reward":[[0,0,0],[3,0,1]]},)"
             R"({"DaysString":"第七天","Reward":[[1,10000001]],"Reward2":[[0,1,2,3]]}])");
  LogCapture log;
  ExtractSignin(root.In("Sign.json"));
  EXPECT_EQ(root.Read(root.Out("Sign.json")),
            R"({"0":{"Awards":[[0,0,0],[3,0,1]],"Awards2":null},"1":{"Awards":[[0,1001,5]],"Awards2":[[2,5,1]]},)"
            R"("7":{"Awards":[[1,10000001,0]],"Awards2":[[0,1,2]]}})"
            "\n");
  // An error line prints both lists of the row and not the entry at fault, so equal lines may
  // stand for different entries. Reported rows are written all the same. The entry [2,5,1] draws
  // an error in Reward of the second row but none in Reward2 of the first.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: Sign.json Decoder success",
                                                   "warning: convertDay error:  第八天",
                                                   "error: found error {[[2 5 1]] []}",
                                                   "warning: convertDay error:  第1天",
                                                   "error: found error {[[0 0 0] [3 0 1]] []}",  // [0,0,0]: once
                                                   "error: found error {[[0 0 0] [3 0 1]] []}",  // [3,0,1]: twice
                                                   "error: found error {[[0 0 0] [3 0 1]] []}",
                                                   "error: found error {[[1 10000001 0]] [[0 1 2]]}",
                                                   "info: Encoder success"}));
}

}  // namespace
}  // namespace vandrel::exportjson
