/*
 * Checks how dealer cells, written as text with separators, become numbers, and how two extractors
 * build on them. Doubtful values are logged but still written, while cells with too few numbers
 * raise Fault and leave the output as it was. A missing table gives an empty list, not null. The
 * order of the log lines is part of what is compared, since a line on a single entry comes before
 * the line on its whole row.
 */
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/dealer.hpp"
#include "vandrel/exportjson/dealer_goods.hpp"
#include "vandrel/exportjson/fault.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;
using Strings = std::vector<std::string>;

TEST(DealerCells, PiecesAsThirtyTwoBitNumbers) {
  struct Case {
    std::string text;
    std::vector<std::int64_t> want;
  } cases[] = {
      {"3,5", {3, 5}},          {"3, 5", {3, 0}},        {"", {0}},   {"+7,-2,x", {7, -2, 0}},
      {"1,,2", {1, 0, 2}},      {"2147483648,-2147483649,99999999999999999999", {2147483647, -2147483648, 2147483647}},
  };
  for (const auto& c : cases) EXPECT_EQ(CellNumbers(c.text, ','), c.want) << c.text;
}

TEST(Dealer, FavouritesAndGoodsCountWithTheirChecks) {
  WorkRoot root;
  root.Write(root.In("dealer.json"), R"([
    {"dealer_id":1,"dealer_name":"甲 <&>","favorite":"1,2,3","Premium":"10,20","goods_num":"3,5"},
    {"dealer_id":2,"favorite":"4","Premium":"40","goods_num":"5,3"},
    {"dealer_id":3,"favorite":"4","Premium":"40","goods_num":"0,5"},
    {"dealer_id":0,"favorite":"","Premium":"","goods_num":"3, 5"}
  ])");
  LogCapture log;
  ExtractDealer(root.In("dealer.json"));
  EXPECT_EQ(root.Read(root.Out("dealer.json")),
            R"([{"ID":1,"Name":"甲 \u003c\u0026\u003e","Favorite":[{"type":1,"premium":10},{"type":2,"premium":20},{"type":3,"premium":0}],"GoodsNum":[3,5]},)"
            R"({"ID":2,"Name":"","Favorite":[{"type":4,"premium":40}],"GoodsNum":[5,3]},)"
            R"({"ID":3,"Name":"","Favorite":[{"type":4,"premium":40}],"GoodsNum":[0,5]},)"
            R"({"ID":0,"Name":"","Favorite":[{"type":0,"premium":0}],"GoodsNum":[3,0]}])"
            "\n");
  // Logged dealers are also in the file above: a zero or a falling goods range such as 5,3 is
  // reported, not removed. The first dealer has a sound range, so just its favourite {3 0} is
  // named. The double space after an id is the empty name.
  EXPECT_EQ(log.Lines(), (Strings{"info: dealer.json Decoder success", "error: found dealer error {3 0}",
                                  "error: found dealer error {2  [{4 40}] [5 3]}", "error: found dealer error {3  [{4 40}] [0 5]}",
                                  "error: found dealer error {0 0}", "error: found dealer error {0  [{0 0}] [3 0]}",
                                  "info: Encoder success"}));
}

TEST(Dealer, EmptyTableAndShortGoodsCounts) {
  WorkRoot root;
  ExtractDealer(root.In("dealer.json"));
  EXPECT_EQ(root.Read(root.Out("dealer.json")), "[]\n");
  // Both texts give a single number where two are needed. The file left by the missing table has
  // to survive each Fault.
  for (const char* goods : {"", "3"}) {
    root.Write(root.In("dealer.json"), std::string(R"([{"dealer_id":1,"favorite":"1","Premium":"1","goods_num":")") + goods + "\"}]");
    EXPECT_THROW(ExtractDealer(root.In("dealer.json")), Fault) << goods;
    EXPECT_EQ(root.Read(root.Out("dealer.json")), "[]\n");
  }
}

TEST(DealerGoods, GroupsByWhereTheirLevelRangeStarts) {
  WorkRoot root;
  // Rows are grouped by the first level number, so "1,20" joins the group opened by "1,10", whose
  // range stays. A later coin row replaces the earlier one, ID 4 over ID 1. Equipment takes ID and
  // weight from the later row too, but its pairs are appended: [1,2], [3,4], then [5,6].
  root.Write(root.In("goods.json"), R"([
    {"id":1,"type_name":"货币","weight":5,"num_limit":1,"goods_num":"10,20,5","weapon_level":"1,10"},
    {"id":2,"type_name":"装备","weight":6,"num_limit":2,"goods_num":"1,2;3,4","weapon_level":"1,20"},
    {"id":3,"type_name":"装备","weight":7,"num_limit":3,"goods_num":"5,6","weapon_level":"1,10"},
    {"id":4,"type_name":"货币","weight":8,"num_limit":4,"goods_num":"30,40,6","weapon_level":"1,10"},
    {"id":5,"type_name":"角色升级","weight":1,"num_limit":1,"goods_num":"10,20","weapon_level":"10,5"},
    {"id":6,"type_name":"其他","weight":0,"num_limit":1,"goods_num":"","weapon_level":""}
  ])");
  LogCapture log;
  ExtractDealerGoods(root.In("goods.json"));
  // An unfilled part stops before its range because the empty ranges differ: three zeros for Coin,
  // two for RoleLevelUp and null for the others, which hold lists of pairs.
  const std::string none = R"({"ID":0,"Type":"","Weight":0,"MaxSpaceNum":0,"Range":)";
  EXPECT_EQ(root.Read(root.Out("goods.json")),
            R"([{"Level":[1,10],"Coin":{"ID":4,"Type":"货币","Weight":8,"MaxSpaceNum":4,"Range":[30,40,6]},)"
            R"("Equipment":{"ID":3,"Type":"装备","Weight":7,"MaxSpaceNum":3,"Range":[[1,2],[3,4],[5,6]]},)"
            R"("EquipmentLevelUp":)" + none + R"(null},"RoleLevelUp":)" + none + R"([0,0]},"RoleStarUp":)" + none +
                R"(null}},)" + R"({"Level":[10,5],"Coin":)" + none + R"([0,0,0]},"Equipment":)" + none +
                R"(null},"EquipmentLevelUp":)" + none +
                R"(null},"RoleLevelUp":{"ID":5,"Type":"角色升级","Weight":1,"MaxSpaceNum":1,"Range":[10,20]},"RoleStarUp":)" +
                none + "null}}]\n");
  // The falling range 10,5 is logged but still forms a group. The row of an unknown type is logged
  // and left out, and its empty cells raise no Fault.
  EXPECT_EQ(log.Lines(), (Strings{"info: goods.json Decoder success", "error: ExtractDealerGoods failed,  10,5",
                                  "error: found dealer goods error {6 其他 0 1  }\n", "info: Encoder success"}));
}

TEST(DealerGoods, DoubtfulValuesAreLoggedOncePerEntry) {
  WorkRoot root;
  // Both coin rows begin above their second number, 1001 over 20 and 1001 over 10, whereas 10,20,5
  // in the test above passes although 20 is over 5. The second row also ends in 0 but gets one
  // line, not two.
  root.Write(root.In("goods.json"), R"([
    {"id":1,"type_name":"货币","weight":5,"num_limit":1,"goods_num":"1001,20,10","weapon_level":"1,10"},
    {"id":2,"type_name":"货币","weight":5,"num_limit":1,"goods_num":"1001,10,0","weapon_level":"1,10"},
    {"id":3,"type_name":"角色升级","weight":5,"num_limit":1,"goods_num":"0,0","weapon_level":"1,10"},
    {"id":4,"type_name":"角色升星","weight":5,"num_limit":0,"goods_num":"0,1;2,0;3,3","weapon_level":"0,10"}
  ])");
  LogCapture log;
  ExtractDealerGoods(root.In("goods.json"));
  EXPECT_EQ(log.Lines(), (Strings{"info: goods.json Decoder success",
                                  "error: found dealer goods error {{1 货币 5 1} [1001 20 10]}",
                                  "error: found dealer goods error {{2 货币 5 1} [1001 10 0]}",
                                  "error: found dealer goods error {{3 角色升级 5 1} [0 0]}",
                                  "error: ExtractDealerGoods failed,  0,10",
                                  "error: found dealer goods error {{4 角色升星 5 0} [[0 1]]}",
                                  "error: found dealer goods error {{4 角色升星 5 0} [[0 1] [2 0]]}",
                                  "error: found dealer goods error {4 角色升星 5 0 0,1;2,0;3,3 0,10}\n",
                                  "info: Encoder success"}));
}

TEST(DealerGoods, CellsShorterThanTheirFormAreAFault) {
  WorkRoot root;
  // Levels need two numbers, coins three, role levels two and the list types two in each pair. A
  // trailing or doubled semicolon leaves an empty piece, which reads as a single 0 and is
  // therefore too short.
  const char* rows[] = {
      R"({"id":1,"type_name":"货币","goods_num":"1,2,3","weapon_level":"1"})",
      R"({"id":1,"type_name":"货币","goods_num":"1,2","weapon_level":"1,2"})",
      R"({"id":1,"type_name":"角色升级","goods_num":"1","weapon_level":"1,2"})",
      R"({"id":1,"type_name":"装备","goods_num":"1,2;","weapon_level":"1,2"})",
      R"({"id":1,"type_name":"装备升级","goods_num":"","weapon_level":"1,2"})",
      R"({"id":1,"type_name":"角色升星","goods_num":"1,2;;3,4","weapon_level":"1,2"})",
  };
  for (const char* r : rows) {
    root.Write(root.In("goods.json"), std::string("[") + r + "]");
    EXPECT_THROW(ExtractDealerGoods(root.In("goods.json")), Fault) << r;
  }
  EXPECT_EQ(root.Read(root.Out("goods.json")), "<missing>");
  ExtractDealerGoods(root.In("none.json"));
  EXPECT_EQ(root.Read(root.Out("none.json")), "[]\n");
}

}  // namespace
}  // namespace vandrel::exportjson
