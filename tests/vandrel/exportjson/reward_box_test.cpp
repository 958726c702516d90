/*
 * Checks how reward entries of kind, id and count are sorted into items, equipment and boxes, and
 * how boxes are then replaced by their contents. The split is tested on decoded lists and on
 * single entries, the box table is read from a file, and the expansion looks box ids up through an
 * index and appends to lists the caller already holds.
 */
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/reward_box.hpp"
#include "vandrel/platform/json/decode.hpp"
#include "vandrel/platform/textform/textform.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;
using Strings = std::vector<std::string>;

// Joins the three lists into one string for comparison. A nil list prints as [] just like an empty
// one, which is why nil is checked separately below.
std::string SplitText(const SplitResult& s) {
  return textform::Text(s.materials) + " " + textform::Text(s.equips) + " " + textform::Text(s.boxes);
}

// Items keep their count even at 0 or -2, while equipment and box ids are repeated count times,
// hence not at all for 0 or less. Missing numbers read as 0, so [] becomes item 0 with count 0,
// and a fourth number is dropped.
TEST(RewardTriples, SplitByKind) {
  struct Case {
    std::string triples, want;
  } cases[] = {
      {"[[0,101,0]]", "[{101 0}] [] []"},
      {"[[0,101,-2]]", "[{101 -2}] [] []"},
      {"[[1,31,0],[2,9,-1],[3,1,1],[-1,5,5]]", "[] [] []"},
      {"[[1,31,2],[2,9,3]]", "[] [31 31] [9 9 9]"},
      {"[[0,101],[0,101,5,8]]", "[{101 0} {101 5}] [] []"},
      {"[[0,101,1],[1,31,1],[0,101,1]]", "[{101 1} {101 1}] [31] []"},
      {"[[]]", "[{0 0}] [] []"},
  };
  for (const auto& c : cases) {
    json::Slice<RewardTriple> triples;
    ASSERT_FALSE(json::Unmarshal(c.triples, triples)) << c.triples;
    SplitResult s = getMaterialsPerType(triples);
    EXPECT_EQ(SplitText(s), c.want) << c.triples;
    // Cases with a single entry also go through the one-entry function, which has to agree with
    // the list version.
    if (triples.size() == 1) {
      EXPECT_EQ(SplitText(getMaterialsPoss(triples[0])), c.want) << c.triples;
    }
  }
  // lists that received nothing stay nil
  SplitResult none = getMaterialsPoss({5, 1, 1});
  EXPECT_TRUE(none.materials.IsNil() && none.equips.IsNil() && none.boxes.IsNil());
}

// A wrongly typed ID is logged but does not end the read: that row stays with ID 0 and the row
// after it is still there.
TEST(RewardBoxes, ReadInFileOrder) {
  WorkRoot root;
  root.Write(root.In("RewardBox.json"), R"([{"ID":7,"RewardList":[[0,1,2],[1,31]]},{"ID":"x"},{"ID":8}])");
  LogCapture log;
  RewardBoxes boxes = ExportRewardBox(root.In("RewardBox.json"));
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].ID, 7);
  EXPECT_EQ(textform::Text(boxes[0].Prize), "[[0 1 2] [1 31 0]]");
  EXPECT_EQ(boxes[1].ID, 0);
  EXPECT_TRUE(boxes[2].Prize.IsNil());
  EXPECT_TRUE(ExportRewardBox(root.In("none.json")).empty());
  EXPECT_EQ(log.Lines(),
            (Strings{"error: RewardBox.json Decoder failed json: cannot unmarshal string into field \"ID\" of type integer",
                     "error: 读取日志文件失败 open " + root.In("none.json") + ": no such file or directory",
                     "error: none.json Decoder failed invalid argument"}));
  // nothing of the box table reaches the output folder
  EXPECT_FALSE(std::filesystem::exists(root.Out("RewardBox.json")));
}

// Two boxes have ID 7 and the first one counts, so 555 does not appear. Box 8 inside it is not
// opened.
TEST(RewardBoxes, OneLevelOfExpansion) {
  RewardBoxes boxes;
  ASSERT_FALSE(json::Unmarshal(R"([{"ID":7,"RewardList":[[0,101,1],[1,31,1],[2,8,1]]},
                                    {"ID":8,"RewardList":[[0,999,1]]},
                                    {"ID":7,"RewardList":[[0,555,1]]},
                                    {"ID":9,"RewardList":[]},{"ID":10}])",
                               boxes));
  BoxIndex index(boxes);
  // Starts with one item to show that expansion appends and does not replace.
  model::Materials materials{{1, 1}};
  model::Ids equips;
  // box 7 twice, an empty box, a box without contents, a box nobody carries
  ExpandBoxes({7, 9, 10, 11, 7}, index, materials, equips);
  EXPECT_EQ(textform::Text(materials), "[{1 1} {101 1} {101 1}]");
  EXPECT_EQ(textform::Text(equips), "[31 31]");
}

}  // namespace
}  // namespace vandrel::exportjson
