/*
 * Runs the activity multiple and king season extractors on small JSON tables and compares the
 * written files byte for byte. A table goes to the path root.In gives, the extractor gets that
 * path, and the result is read back from root.Out under the same name. A LogCapture is created
 * before the call whose lines it checks. With both extractors a table that is not there still
 * leaves a file holding null.
 */
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/activity_multiple.hpp"
#include "vandrel/exportjson/king_season.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;
using Strings = std::vector<std::string>;

TEST(ActivityMultiple, OneDecimalPlaceHalvesAwayFromZero) {
  WorkRoot root;
  // Multiples arrive as text and leave as numbers with one decimal place: 1.25 becomes 1.3 and
  // -1.25 becomes -1.3, so a half moves away from zero, while 1.04 drops to 1 and 1e-7 to 0.
  root.Write(root.In("activityMultiple.json"), R"([{"ID":1,"rewardMultiple":"1.25"},{"ID":2,"rewardMultiple":"-1.25"},
    {"ID":3,"rewardMultiple":"0.05"},{"ID":4,"rewardMultiple":"1.04"},{"ID":5,"rewardMultiple":"2"},{"ID":6,"rewardMultiple":"1e-7"}])");
  LogCapture log;
  ExtractActivityMultiple(root.In("activityMultiple.json"));
  EXPECT_EQ(root.Read(root.Out("activityMultiple.json")),
            R"([{"ID":1,"rewardMultiple":1.3},{"ID":2,"rewardMultiple":-1.3},{"ID":3,"rewardMultiple":0.1},)"
            R"({"ID":4,"rewardMultiple":1},{"ID":5,"rewardMultiple":2},{"ID":6,"rewardMultiple":0}])"
            "\n");
  EXPECT_EQ(log.Lines(), Strings{"info: activityMultiple.json Decoder success"});
  ExtractActivityMultiple(root.In("none.json"));
  EXPECT_EQ(root.Read(root.Out("none.json")), "null\n");
}

TEST(ActivityMultiple, AMultipleThatDoesNotReadKeepsTheEarlierFile) {
  WorkRoot root;
  struct Case {
    std::string value, error;
  } cases[] = {
      {R"(" 1")", R"(parsing " 1": invalid syntax)"},
      {R"("")", R"(parsing "": invalid syntax)"},
      {R"("1e400")", R"(parsing "1e400": value out of range)"},
      {"1.5", R"(parsing "": invalid syntax)"},  // a number is no text: the multiple stays empty
  };
  for (const auto& c : cases) {
    root.Write(root.Out("activityMultiple.json"), "earlier");
    // The first row reads well and the second does not. That "earlier" survives shows one bad row
    // holding back the whole file, not just itself.
    root.Write(root.In("activityMultiple.json"), R"([{"ID":1,"rewardMultiple":"2"},{"ID":2,"rewardMultiple":)" + c.value + "}]");
    LogCapture log;
    ExtractActivityMultiple(root.In("activityMultiple.json"));
    EXPECT_EQ(root.Read(root.Out("activityMultiple.json")), "earlier") << c.value;
    auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "error: activityMultiple.json strconv.ParseFloat failed " + c.error) << c.value;
  }
}

TEST(KingSeason, RaisesSummedOverEachRunOfALevel) {
  WorkRoot root;
  // Within level 1, hpLevel adds up as 2, 2+3=5, 5+4=9. Level 2 then breaks the run, so wave 4 of
  // level 1 starts afresh at 10 instead of 19. The soilEleDefLevel of wave 2 carries into wave 3
  // the same way, but refresh, integral, repeat and monsterGroupId stay with their own row.
  root.Write(root.In("KingSeasonWave.json"), R"([
    {"levelId":0,"wave":1,"hpLevel":5},
    {"levelId":1,"wave":1,"refresh":2,"integral":3,"monsterGroupId":[],"hpLevel":2,"atkLevel":1,"eleResLevel":1,"repeat":4},
    {"levelId":1,"wave":2,"monsterGroupId":[[1,2],[3]],"hpLevel":3,"soilEleDefLevel":7},
    {"levelId":1,"wave":3,"hpLevel":4},
    {"levelId":2,"wave":1,"hpLevel":1},
    {"levelId":1,"wave":4,"hpLevel":10}
  ])");
  LogCapture log;
  ExtractKingSeason(root.In("KingSeasonWave.json"));
  // The rest argument holds the refresh number and the integral key together because the two
  // fields are neighbours in the output; repeat is 4 for level 1 wave 1 and 0 elsewhere.
  auto wave = [](int level, int w, const std::string& groups, int hp, int atk, int soil, int res, const std::string& rest = "0,\"integral\":0") {
    return R"({"levelId":)" + std::to_string(level) + R"(,"wave":)" + std::to_string(w) + R"(,"refresh":)" + rest +
           R"(,"monsterGroupId":)" + groups + R"(,"hpLevel":)" + std::to_string(hp) + R"(,"atkLevel":)" + std::to_string(atk) +
           R"(,"eleAtkLevel":0,"goldEleDefLevel":0,"woodEleDefLevel":0,"waterEleDefLevel":0,"fireEleDefLevel":0,"soilEleDefLevel":)" +
           std::to_string(soil) + R"(,"eleResLevel":)" + std::to_string(res) + R"(,"repeat":)" +
           (level == 1 && w == 1 ? "4" : "0") + "}";
  };
  EXPECT_EQ(root.Read(root.Out("KingSeasonWave.json")),
            "[" + wave(0, 1, "null", 5, 0, 0, 0) + "," + wave(1, 1, "[]", 2, 1, 0, 1, "2,\"integral\":3") + "," +
                wave(1, 2, "[[1,2],[3]]", 5, 1, 7, 1) + "," + wave(1, 3, "null", 9, 1, 7, 1) + "," + wave(2, 1, "null", 1, 0, 0, 0) +
                "," + wave(1, 4, "null", 10, 0, 0, 0) + "]\n");
  EXPECT_EQ(log.Lines(), (Strings{"info: KingSeasonWave.json Decoder success", "info: KingSeason Encoder success"}));
  ExtractKingSeason(root.In("none.json"));
  EXPECT_EQ(root.Read(root.Out("none.json")), "null\n");
}

}  // namespace
}  // namespace vandrel::exportjson
