// The shop step, the prop store, the limited gifts and the VIP recharge table.
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/shop.hpp"
#include "vandrel/exportjson/vip_recharge.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;

// The JSON text of the three source tables. Each starts as an empty array, so a test sets only the
// table it is about and the others add no goods.
struct Tables {
  std::string shop = "[]", props = "[]", limit = "[]";
};

// Writes all three inputs on every call, so one WorkRoot can serve many cases without rows left
// over from the case before. A Fault from the step passes through to the caller, and then the
// output is not read.
std::string RunShop(WorkRoot& root, const Tables& t, const model::GoodsList& gifts = {}, std::int64_t level = 0) {
  root.Write(root.In("shop.json"), t.shop);
  root.Write(root.In("PropsStore.json"), t.props);
  root.Write(root.In("LimitGift.json"), t.limit);
  ExtractShopGoods(root.In("shop.json"), root.In("PropsStore.json"), root.In("LimitGift.json"), gifts, level);
  return root.Read(root.Out("shop.json"));
}

// The goods record of one id in a shop file, from its id up to the counters: what the rows'
// price and content rules decide.
std::string Contents(const std::string& shop, std::int64_t id) {
  // The opening quote and the colon are part of the key, so a search for id 1 cannot stop at "10"
  // or "100".
  std::string key = "\"" + std::to_string(id) + "\":{";
  std::size_t at = shop.find(key);
  if (at == std::string::npos) return "<none>";
  // Steps back one character from the end of the key, so the copied text starts at the record's
  // opening brace.
  at += key.size() - 1;
  // The cut falls before the comma of "AdCoolDown", which also removes the record's closing brace;
  // the added one makes the text a whole object again.
  return shop.substr(at, shop.find(",\"AdCoolDown\"", at) - at) + "}";
}

// The first price pairs with the first content row and later ones go to OtherGoods by position; a
// content row beyond the prices is dropped, and four prices leave the goods empty. A negative id
// becomes 0 in the first price only: -5 gives 0, while -3 in the second tier stays. The length of
// the first content row sets the form: after [0,1001,5] rows are kind, id, count, and
// [1,10000001,2] lists the equipment twice; after [1001,5] they are pairs, so [0,7,7] gives id 0,
// count 7.
TEST(ExtractShopGoods, PriceTiersAndContentForms) {
  WorkRoot root;
  struct Case {
    std::string row;  // keys after goods_id and type
    std::string want;
  } cases[] = {
      {R"("price_sever":[[-5,10]],"content":[[1001,5]])",
       R"({"ID":1,"Materials":[{"id":1001,"count":5}],"Equipments":null,"Gift":null,"Cost":[{"id":0,"count":10}],"OtherGoods":null})"},
      {R"("price_sever":[[1002,60,9]],"content":[[1001,5]],"give":[1001,2])",
       R"({"ID":1,"Materials":[{"id":1001,"count":5}],"Equipments":null,"Gift":[{"id":1001,"count":2}],"Cost":[{"id":1002,"count":60}],"OtherGoods":null})"},
      {R"("price_sever":[[1002,60],[1002,300]],"content":[[1001,100],[1001,600]])",
       R"({"ID":1,"Materials":[{"id":1001,"count":100}],"Equipments":null,"Gift":null,"Cost":[{"id":1002,"count":60}],)"
       R"("OtherGoods":[{"Materials":[{"id":1001,"count":600}],"Cost":[{"id":1002,"count":300}]}]})"},
      {R"("price_sever":[[1002,1],[-3,2],[1001,3]],"content":[[7,1],[8,2],[9,3],[10,4]])",
       R"({"ID":1,"Materials":[{"id":7,"count":1}],"Equipments":null,"Gift":null,"Cost":[{"id":1002,"count":1}],)"
       R"("OtherGoods":[{"Materials":[{"id":8,"count":2}],"Cost":[{"id":-3,"count":2}]},{"Materials":[{"id":9,"count":3}],"Cost":[{"id":1001,"count":3}]}]})"},
      {R"("price_sever":[[1002,1]],"content":[[0,1001,5],[1,10000001,2]],"give":[1001])",
       R"({"ID":1,"Materials":[{"id":1001,"count":5}],"Equipments":[10000001,10000001],"Gift":null,"Cost":[{"id":1002,"count":1}],"OtherGoods":null})"},
      {R"("price_sever":[[1002,1]],"content":[[1001,5],[0,7,7]])",
       R"({"ID":1,"Materials":[{"id":1001,"count":5},{"id":0,"count":7}],"Equipments":null,"Gift":null,"Cost":[{"id":1002,"count":1}],"OtherGoods":null})"},
      {R"("price_sever":[[1002,1]],"content":[[1,10000001,1]])",
       R"({"ID":1,"Materials":null,"Equipments":[10000001],"Gift":null,"Cost":[{"id":1002,"count":1}],"OtherGoods":null})"},
      {R"("content":[[1001,5]])",
       R"({"ID":1,"Materials":[{"id":1001,"count":5}],"Equipments":null,"Gift":null,"Cost":null,"OtherGoods":null})"},
      {R"("price_sever":[[1,1],[1,2],[1,3],[1,4]],"content":[[1001,5]])",
       R"({"ID":1,"Materials":null,"Equipments":null,"Gift":null,"Cost":null,"OtherGoods":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Type 7 is used for each row; the wanted text stops before the counters, so GoodsType is not
    // compared here.
    EXPECT_EQ(Contents(RunShop(root, {.shop = R"([{"goods_id":1,"type":7,)" + c.row + "}]"}), 1), c.want);
  }
}

// Covers the fields that Contents cuts off. The single ad_type 4 becomes the list [4], double
// becomes FirstDouble, and a row without a level limit gets MaxLevel 1000000.
TEST(ExtractShopGoods, OneRecordWhole) {
  WorkRoot root;
  LogCapture log;
  std::string shop = RunShop(root, {.shop = R"([{"goods_id":5,"type":3,"ad_cd":60,"ad_times":2,"ad_type":4,)"
                                            R"("price_sever":[[1002,60]],"content":[[1001,1]],"double":1,"platformGroupId":9}])"});
  EXPECT_EQ(shop, R"({"5":{"ID":5,"Materials":[{"id":1001,"count":1}],"Equipments":null,"Gift":null,)"
                  R"("Cost":[{"id":1002,"count":60}],"OtherGoods":null,"AdCoolDown":60,"AdDayTimes":2,"AdDayType":[4],)"
                  R"("TotalTimes":0,"FirstDouble":1,"GoodsType":3,"StartTime":0,"EndTime":0,"OpenLevel":0,)"
                  R"("MaxLevel":1000000,"PlatGroup":9,"GiftGroupID":0,"SerialID":0}})"
                  "\n");
  // The same run also writes a shorter record for each goods, with its own key spelling: "id" and
  // "cost" here against "ID" and "Cost" in shop.json. The name stays empty.
  EXPECT_EQ(root.Read(root.Out("webproduct.json")),
            R"({"5":{"id":5,"name":"","cost":[{"id":1002,"count":60}],"goodsType":3}})"
            "\n");
  // The order of the entries fixes the order of the work: all three tables are decoded before
  // either output is encoded.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: shop.json Decoder success", "info: PropsStore.json Decoder success",
                                                   "info: LimitGift.json Decoder success", "info: Encoder success",
                                                   "info: Encoder success"}));
}

// Checks only log: all four goods are still written. Goods 1 has no cost but type 7, and gives no
// entry; goods 2 is the same with type 3 and gives error1.
TEST(ExtractShopGoods, ChecksLogAndKeepTheGoods) {
  WorkRoot root;
  LogCapture log;
  std::string shop = RunShop(
      root, {.shop = R"([{"goods_id":1,"type":7,"content":[[1001,1]]},{"goods_id":2,"type":3,"content":[[1001,1]]},)"
                     R"({"goods_id":3,"type":3,"price_sever":[[200001,1]],"content":[[1001,1]],"give":[100001,1]},)"
                     R"({"goods_id":4,"type":3,"price_sever":[[1,1],[1,2],[1,3],[1,4]],"content":[[1001,5]]}])"});
  for (int id : {1, 2, 3, 4}) EXPECT_NE(Contents(shop, id), "<none>") << id;
  auto lines = log.Lines();
  // Ten entries: three tables decoded, five errors and two files encoded. The errors follow the
  // first decode entry because the shop rows are checked before the next table is read.
  ASSERT_EQ(lines.size(), 10u);
  // The record is printed as its values in field order. The level limit still shows 0 here, so the
  // default of 1000000 is filled in after this check.
  EXPECT_EQ(lines[1], "error: foud shop error1 {2 [{1001 1}] [] [] [] [] 0 0 [0] 0 0 3 0 0 0 0 0 0 0}\n");
  EXPECT_EQ(lines[2], "error: foud shop error2 {200001 1}\n");
  EXPECT_EQ(lines[3], "error: foud shop error3 {100001 1}\n");
  // One entry can hold a line break, so Lines() counts log entries and not lines of text. Goods 4
  // is logged twice: first for its four prices, then by error1 for the cost they left empty.
  EXPECT_EQ(lines[4], "error: foud shop error priceCount != 1 2\n{4 [] [] [] [] [] 0 0 [0] 0 0 3 0 0 0 0 0 0 0}");
  EXPECT_TRUE(lines[5].starts_with("error: foud shop error1 {4 [] [] ")) << lines[5];
}

// Goods 3 comes from the shop, the prop store and the limited gifts, and ends with type 40, so
// limited gifts are merged after props. Goods 2 ends with the type of the gift passed in, 20
// instead of 3.
TEST(ExtractShopGoods, LaterSourcesWinAndEveryRepeatIsLogged) {
  WorkRoot root;
  auto gift = std::make_shared<model::SalesGoods>();
  // MaxLevel is not set on this record, unlike on the next one, so that the default has a place to
  // be filled in.
  gift->ID = 2;
  gift->GoodsType = 20;
  gift->Cost = {{0, 6}};
  gift->Materials = {{1001, 1}};
  auto special = std::make_shared<model::SalesGoods>();
  special->ID = 9;
  special->MaxLevel = 50;
  LogCapture log;
  std::string shop =
      RunShop(root,
              {.shop = R"([{"goods_id":1,"type":3,"content":[[1001,1]]},{"goods_id":1,"type":4,"content":[[1001,2]]},)"
                       R"({"goods_id":2,"type":3,"content":[[1001,1]]},{"goods_id":3,"type":3,"content":[[1001,1]]},)"
                       R"({"goods_id":10,"type":3,"content":[[1001,1]]},{"goods_id":100,"type":3,"content":[[1001,1]]}])",
               .props = R"([{"Shop_ID":3,"Item_Type":30,"Price":[1002,5],"Output":[1003,1]}])",
               .limit = R"([{"id":3,"type":40,"award":[[1001,1]],"price":[0,60]}])"},
              {gift, special}, 5);
  // Of two shop rows with one id the later replaces the earlier: count 2, not 1.
  EXPECT_NE(shop.find(R"("1":{"ID":1,"Materials":[{"id":1001,"count":2}])"), std::string::npos);
  EXPECT_NE(shop.find(R"("GoodsType":20,)"), std::string::npos);
  // The level argument 5 shows up as the OpenLevel of the limited gift.
  EXPECT_NE(shop.find(R"("GoodsType":40,"StartTime":0,"EndTime":0,"OpenLevel":5,"MaxLevel":1000000)"),
            std::string::npos);
  // The record passed in with MaxLevel 50 keeps it, since the default fills only an unset limit,
  // and its OpenLevel is not raised to the level argument.
  EXPECT_NE(shop.find(R"("OpenLevel":0,"MaxLevel":50,)"), std::string::npos);
  // keys in text order
  std::vector<std::size_t> at;
  // Ids are compared as text, so 10 and 100 come before 2. The quotes and colon keep "1" from
  // matching inside "10".
  for (const char* k : {"\"1\":", "\"10\":", "\"100\":", "\"2\":", "\"3\":", "\"9\":"}) at.push_back(shop.find(k));
  // A key that is not found gives npos, the largest value: before a found key it breaks the sorted
  // order, and at the end the second condition catches it.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << shop;
  // the shared gift record carries the shop step's default
  EXPECT_EQ(gift->MaxLevel, 1000000);
  int repeats = 0;
  // Adds 1 for each entry that holds the message, whatever id follows it.
  for (const auto& l : log.Lines()) repeats += l.find("ExtractShopGoods found repeat item") != std::string::npos;
  EXPECT_EQ(repeats, 4);  // 1 twice in the shop, 2 by the gift, 3 by the prop and by the limited gift
}

// A missing source is treated as a table without rows and is not a Fault; both outputs are still
// written, as empty objects.
TEST(ExtractShopGoods, MissingSourcesGiveAnEmptyObject) {
  WorkRoot root;
  ExtractShopGoods(root.In("shop.json"), root.In("PropsStore.json"), root.In("LimitGift.json"), {}, 0);
  EXPECT_EQ(root.Read(root.Out("shop.json")), "{}\n");
  EXPECT_EQ(root.Read(root.Out("webproduct.json")), "{}\n");
}

// The rows fail in turn for no content, a content row with one number, a pair after a first row of
// three, a first price without a count, a second price without a count, and two prices with one
// content row.
TEST(ExtractShopGoods, MalformedRowsAreFaultsBeforeAnythingIsWritten) {
  WorkRoot root;
  for (const char* row : {R"({"goods_id":1,"type":3})",
                          R"({"goods_id":1,"type":3,"content":[[1001]]})",
                          R"({"goods_id":1,"type":3,"content":[[0,1001,5],[1,2]]})",
                          R"({"goods_id":1,"type":3,"price_sever":[[1002]],"content":[[1001,1]]})",
                          R"({"goods_id":1,"type":3,"price_sever":[[1002,1],[5]],"content":[[1001,1],[1001,2]]})",
                          R"({"goods_id":1,"type":3,"price_sever":[[1002,1],[1002,2]],"content":[[1001,1]]})"}) {
    // The marker is written again for each row, so every pass proves by itself that the old output
    // survives the Fault.
    root.Write(root.Out("shop.json"), "earlier");
    EXPECT_THROW(RunShop(root, {.shop = std::string("[") + row + "]"}), Fault) << row;
    EXPECT_EQ(root.Read(root.Out("shop.json")), "earlier") << row;
  }
  // The prop store and the limited gifts obey the same rule: an Output or a non-empty award with
  // one number has no count and is a Fault. The shop table is empty in both calls, so the Fault
  // cannot come from it.
  EXPECT_THROW(RunShop(root, {.props = R"([{"Shop_ID":1,"Item_Type":1,"Price":[1,1],"Output":[1003]}])"}), Fault);
  EXPECT_THROW(RunShop(root, {.limit = R"([{"id":1,"type":1,"award":[[1001]],"price":[0,1]}])"}), Fault);
}

// A Price counts only with exactly two numbers, so [1002,5,1] gives no cost, while an Output may
// be longer: [1003,2,9] gives id 1003, count 2. The second row of id 2 replaces the first without
// a repeat entry, which the shop step does log.
TEST(ExtractPropStore, CostOnlyFromAPairAndTheLastRowOfAnId) {
  WorkRoot root;
  root.Write(root.In("PropsStore.json"),
             R"([{"Shop_ID":1,"Item_Type":2,"Price":[-1,20],"Output":[1003,2,9],"platformGroupId":4},)"
             R"({"Shop_ID":2,"Item_Type":2,"Price":[1002,5,1],"Output":[1003,1]},{"Shop_ID":2,"Item_Type":3,"Price":[1002,6],"Output":[1004,1]}])");
  LogCapture log;
  GoodsMap goods = ExtractPropStore(root.In("PropsStore.json"));
  ASSERT_EQ(goods.size(), 2u);
  const auto& one = *goods.find(1)->second;
  // The negative price id -1 is stored as 0, as for the first price of a shop row.
  EXPECT_EQ(one.Cost.items(), (std::vector<model::DropMaterial>{{0, 20}}));
  EXPECT_EQ(one.Materials.items(), (std::vector<model::DropMaterial>{{1003, 2}}));
  EXPECT_EQ(one.PlatGroup, 4);
  EXPECT_EQ(goods.find(2)->second->GoodsType, 3);
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The printed type is 2, that of the replaced row: each row is checked as it is read, before a
  // later row takes its id.
  EXPECT_EQ(lines[1], "error: foud shop error5 {2 [{1003 1}] [] [] [] [] 0 0 [] 0 0 2 0 0 0 0 0 0 0}\n");
}

// The first price number picks the currency: 1 gives id 1002, 0 gives 1001 and the 5 of row 3
// gives 0. Numbers after the second are ignored, but a price with one number gives no cost and an
// error. Empty awards are skipped, and a row left with none, like 5 and 6, is dropped without an
// entry.
TEST(ExtractLimitGiftGoods, PriceTypesAwardsAndDroppedRows) {
  WorkRoot root;
  root.Write(root.In("LimitGift.json"),
             R"([{"id":1,"type":5,"award":[[1001,1],[],[10000001,2]],"price":[1,60]},{"id":2,"type":5,"award":[[1001,1]],"price":[0,6,9]},)"
             R"({"id":3,"type":5,"award":[[1001,1]],"price":[5,60]},{"id":4,"type":5,"award":[[1001,1]],"price":[60]},)"
             R"({"id":5,"type":5,"award":[[],[]],"price":[0,1]},{"id":6,"type":5,"price":[0,1]}])");
  LogCapture log;
  GoodsMap goods = ExtractLimitGiftGoods(root.In("LimitGift.json"), 7);
  ASSERT_EQ(goods.size(), 4u);
  EXPECT_FALSE(goods.contains(5));
  EXPECT_FALSE(goods.contains(6));
  const auto& one = *goods.find(1)->second;
  EXPECT_EQ(one.Cost.items(), (std::vector<model::DropMaterial>{{1002, 60}}));
  EXPECT_EQ(one.Materials.items(), (std::vector<model::DropMaterial>{{1001, 1}}));
  // These awards carry no kind number, so the id alone sends 10000001 to the equipment; its count
  // of 2 becomes two entries in the list.
  EXPECT_EQ(one.Equipments.items(), (std::vector<std::int64_t>{10000001, 10000001}));
  EXPECT_EQ(one.OpenLevel, 7);
  EXPECT_EQ(goods.find(2)->second->Cost.items(), (std::vector<model::DropMaterial>{{1001, 6}}));
  EXPECT_EQ(goods.find(3)->second->Cost.items(), (std::vector<model::DropMaterial>{{0, 60}}));
  EXPECT_TRUE(goods.find(4)->second->Cost.IsNil());
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The 7 in the printed record is the level argument, so OpenLevel is already set when the check
  // runs.
  EXPECT_EQ(lines[1], "error: foud limitGiftGoods error5 {4 [{1001 1}] [] [] [] [] 0 0 [] 0 0 5 0 0 7 0 0 0 0}\n");
}

// A recharge row of other than two numbers is skipped: [1001,5,9] is logged and [1002,1] becomes
// the one material. The row with id 0 and no grants is logged as well but still written, with null
// materials.
TEST(ExtractVIPRecharge, OnlyPairsAreGranted) {
  WorkRoot root;
  root.Write(root.In("VIPRecharge.json"),
             R"([{"Shop_ID":1,"Daily_Recharge":[[1001,5,9],[1002,1]],"PatrolTime_Add":2,"PatrolReward_Add":3,)"
             R"("WearyValue_Add":4,"ActivityFreeValue_Add":5,"ChapterDailyValue_Add":6,"ClimbDailyFreeValue_Add":7},)"
             R"({"Shop_ID":0}])");
  LogCapture log;
  ExtractVIPRecharge(root.In("VIPRecharge.json"));
  EXPECT_EQ(root.Read(root.Out("VIPRecharge.json")),
            R"([{"ID":1,"Materials":[{"id":1002,"count":1}],"PatrolTime":2,"PatrolRate":3,"StamaTopLimit":4,)"
            R"("ActivitysTicket":5,"ChapterTicket":6,"ClimbFloorTicket":7},)"
            R"({"ID":0,"Materials":null,"PatrolTime":0,"PatrolRate":0,"StamaTopLimit":0,"ActivitysTicket":0,"ChapterTicket":0,"ClimbFloorTicket":0}])"
            "\n");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: VIPRecharge.json Decoder success",
                                                   "error: foud ExtractVIPRecharge error [1001 5 9]\n",
                                                   "error: foud ExtractVIPRecharge error {0 [] 0 0 0 0 0 0}\n",
                                                   "info: Encoder success"}));
  // An empty table gives an empty array here, while the null above is for the materials of a row
  // that has none.
  root.Write(root.In("VIPRecharge.json"), "[]");
  ExtractVIPRecharge(root.In("VIPRecharge.json"));
  EXPECT_EQ(root.Read(root.Out("VIPRecharge.json")), "[]\n");
}

// A failed write is logged and not thrown. The entry holds the short file name, the full output
// path and the encoder's reason.
TEST(SaveToServerJson, NamesTheFileInAFailedWrite) {
  WorkRoot root;
  LogCapture log;
  // JSON has no form for NaN, so this value makes the encoder fail without any trouble on the
  // disk.
  json::Slice<double> bad{std::nan("")};
  SaveToServerJson("webproduct.json", bad);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"error: Encoder failed webproduct.json " + root.Out("webproduct.json") +
                                                   ": json: unsupported value: NaN"}));
}

}  // namespace
}  // namespace vandrel::exportjson
