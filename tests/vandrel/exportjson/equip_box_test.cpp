/*
 * Checks the converters for the equipment box tables. Two of them turn rows into goods and return
 * them, while the quality and develop converters write a file that is compared as exact text. Bad
 * input is met in different ways: a missing or unparsable table is logged and treated as empty, a
 * mistyped field falls back to zero, and a property entry that is too short throws a Fault.
 */
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/goods_text.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/equip_box_develop.hpp"
#include "vandrel/exportjson/equip_box_goods.hpp"
#include "vandrel/exportjson/equip_box_quality.hpp"
#include "vandrel/exportjson/fault.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;
using Strings = std::vector<std::string>;

// The GetType picks the item paid with: 6 gives 1002, 1 gives 0 and 2 gives 1010. In PropList only
// id and count are used, so [1001,5,7] becomes 1001 with count 5.
TEST(EquipBoxGoods, KeyGiftPacksAndBoxes) {
  WorkRoot root;
  root.Write(root.In("EquipBoxGiftPack.json"), R"([
    {"GiftPackID":1,"GoodsType":2,"BoxType":3,"PropList":[[1001,5,7],[1002,1]],"GetType":6,"Price":300,"LimitTimes":4,
     "AdCoolDown":60,"platformGroupId":9},
    {"GiftPackID":2,"PropList":[],"GetType":1,"Price":10},
    {"GiftPackID":3,"GetType":2,"Price":1}
  ])");
  // A box costs one piece of its OpenProp, whatever that id is, 0 included.
  root.Write(root.In("EquipBoxBase.json"), R"([{"goods_id":11,"BoxType":2,"OpenProp":1005},{"goods_id":12,"OpenProp":0}])");
  LogCapture log;
  EXPECT_EQ(GoodsTexts(ExtractBoxKeyGift(root.In("EquipBoxGiftPack.json"))),
            (Strings{"id=1 cost=[{1002 300}] type=2 ad=4 cd=60 plat=9 items=[{1001 5} {1002 1}]", "id=2 cost=[{0 10}]",
                     "id=3 cost=[{1010 1}]"}));
  EXPECT_EQ(GoodsTexts(ExtractEquipBoxBase(root.In("EquipBoxBase.json"))),
            (Strings{"id=11 cost=[{1005 1}] type=2", "id=12 cost=[{0 1}]"}));
  EXPECT_EQ(log.Lines(), (Strings{"info: EquipBoxGiftPack.json Decoder success", "info: EquipBoxBase.json Decoder success"}));

  // An entry with an id but no count is not skipped or padded; it stops the conversion with a
  // Fault.
  root.Write(root.In("EquipBoxGiftPack.json"), R"([{"GiftPackID":1,"PropList":[[1001]]}])");
  EXPECT_THROW(ExtractBoxKeyGift(root.In("EquipBoxGiftPack.json")), Fault);
  // Throws away the lines logged so far, so that the last comparison holds only those of the two
  // calls below.
  log.Lines();
  root.Write(root.In("EquipBoxBase.json"), "[");
  EXPECT_TRUE(ExtractEquipBoxBase(root.In("EquipBoxBase.json")).empty());
  EXPECT_TRUE(ExtractBoxKeyGift(root.In("none.json")).empty());
  // A file that cannot be opened logs two lines, the read error with the full path and the decode
  // error with the bare name. A file that opens but does not parse logs only the second kind.
  EXPECT_EQ(log.Lines(), (Strings{"error: EquipBoxBase.json Decoder failed, unexpected end of JSON input",
                                  "error: 读取日志文件失败 open " + root.In("none.json") + ": no such file or directory",
                                  "error: none.json Decoder failed, invalid argument"}));
}

// MaterialWeight is written first as type 100, and Weight_N follows as type N. Only a weight of
// exactly 0 is dropped, so -5 stays. Rows sharing box type and grade are not merged, and
// FloorsQuality ends up as Guarded.
TEST(EquipBoxQuality, WeightsThatAreNotZeroMaterialFirst) {
  WorkRoot root;
  root.Write(root.In("EquipBoxQuality.json"), R"([
    {"BoxType":1,"Grade":1,"MaterialWeight":50,"Weight_1":0,"Weight_2":30,"Weight_13":-5,"FloorsQuality":3},
    {"BoxType":1,"Grade":1,"Weight_1":7},
    {"BoxType":2,"Grade":4}
  ])");
  LogCapture log;
  ExportEquipBoxQuality(root.In("EquipBoxQuality.json"));
  EXPECT_EQ(root.Read(root.Out("EquipBoxQuality.json")),
            R"([{"BoxType":1,"Grade":1,"Boxs":[{"Type":100,"Weight":50},{"Type":2,"Weight":30},{"Type":13,"Weight":-5}],"Guarded":3},)"
            R"({"BoxType":1,"Grade":1,"Boxs":[{"Type":1,"Weight":7}],"Guarded":0},)"
            R"({"BoxType":2,"Grade":4,"Boxs":null,"Guarded":0}])"
            "\n");
  EXPECT_EQ(log.Lines(), (Strings{"info: EquipBoxQuality.json Decoder success", "info: Encoder success"}));
}

// The grade "3" is a string where a number is expected. Its record is kept with Grade 0, the row
// before it is unharmed, and the file is still written, but the log has the error in place of the
// success line.
TEST(EquipBoxDevelop, GradesAndTheirExperience) {
  WorkRoot root;
  root.Write(root.In("EquipBoxDevelop.json"), R"([{"BoxType":1,"Grade":2,"TotalEXP":300},{"BoxType":1,"Grade":"3"}])");
  LogCapture log;
  ExportMidEquipBoxDevelop(root.In("EquipBoxDevelop.json"));
  EXPECT_EQ(root.Read(root.Out("EquipBoxDevelop.json")),
            R"([{"BoxType":1,"Grade":2,"NeedEXP":300},{"BoxType":1,"Grade":0,"NeedEXP":0}])"
            "\n");
  EXPECT_EQ(log.Lines(),
            (Strings{"error: EquipBoxDevelop.json Decoder failed json: cannot unmarshal string into field \"Grade\" of type integer",
                     "info: Encoder success"}));
}

// Without an input table both writers still produce a file, holding [] and not null.
TEST(EquipBoxWriters, MissingTablesWriteEmptyLists) {
  WorkRoot root;
  ExportEquipBoxQuality(root.In("EquipBoxQuality.json"));
  ExportMidEquipBoxDevelop(root.In("EquipBoxDevelop.json"));
  EXPECT_EQ(root.Read(root.Out("EquipBoxQuality.json")), "[]\n");
  EXPECT_EQ(root.Read(root.Out("EquipBoxDevelop.json")), "[]\n");
}

}  // namespace
}  // namespace vandrel::exportjson
