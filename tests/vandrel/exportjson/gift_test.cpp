// Gift centre pages, their gift type look-ups and the gift goods converters.
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/gift_center.hpp"
#include "vandrel/exportjson/gift_goods.hpp"
#include "vandrel/exportjson/weekend_gift.hpp"
#include "vandrel/platform/json/encode.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;

// The goods as the shop file writes them, one line.
std::string ShopFileLine(const model::GoodsList& goods) {
  // GoodsList holds its records through pointers, so they are copied into a slice of values to be
  // encoded. A record that can't be encoded gives a marker text, which then shows up in the failed
  // comparison.
  json::Slice<model::SalesGoods> copies;
  for (const auto& g : goods) copies.push_back(*g);
  return json::Marshal(copies).value_or("<unwritable>");
}

// Titles are compared with their case, so "dailygift" with type 9 is passed over. Pages 2 and 3
// both match, and the first one wins, giving 5.
TEST(GiftCenter, TheFirstPageOfAnExactTitleGivesTheType) {
  WorkRoot root;
  root.Write(root.In("Giftcenter.json"),
             R"([{"page_id":1,"gift_type":9,"page_content":"dailygift"},{"page_id":2,"gift_type":5,"page_content":"DailyGift",)"
             R"("page_starttime":"x","level_limit":3},{"page_id":3,"gift_type":6,"page_content":"DailyGift"},)"
             R"({"page_id":4,"gift_type":7,"page_content":"NewerGift"}])");
  LogCapture log;
  GiftCenterItems pages = ExtractGiftCenter(root.In("Giftcenter.json"));
  ASSERT_EQ(pages.size(), 4u);
  // The page's start time is kept as plain text and isn't parsed, so even "x" passes through
  // without an error.
  EXPECT_EQ(pages[1].St, "x");
  EXPECT_EQ(pages[1].Level, 3);
  EXPECT_EQ(GetDailyGiftType(pages), 5);
  EXPECT_EQ(GetGiftType(pages, "NewerGift"), 7);
  // A title with no page gives type 0 and an error line. Callers therefore can't tell a missing
  // page from one whose type is 0, except by the log.
  EXPECT_EQ(GetRoleGiftType(pages), 0);
  EXPECT_EQ(GetGiftType(pages, "BuyOnceGetThreeDays"), 0);
  EXPECT_EQ(GetDailyGiftType({}), 0);
  // Successful look-ups add nothing. GetGiftType names the title it looked for, while the daily
  // and role look-ups name only themselves.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "info: Giftcenter.json Decoder success", "error: GetRoleGiftType error",
                             "error: GetGiftType error: no gift centre page titled BuyOnceGetThreeDays",
                             "error: GetDailyGiftType error"}));
}

// The type argument is a fallback: row 1 has type 0 and takes 8, while row 3 keeps its own 12. A
// giftGroup counts only with exactly two numbers, so [4,2] gives group 4 and serial 2, and [4,2,9]
// leaves both 0.
TEST(ExtractGiftGoods, ShownRowsWithTheirTypeTimesAndGroups) {
  WorkRoot root;
  root.Write(root.In("DailyGift.json"),
             R"([{"gift_id":1,"gift_price":6,"gift_award":[[1001,5,9],[1002,1]],"gift_limit":3,"gift_start_time":"2024-01-05 10:00:00",)"
             R"("gift_end_time":"","show_or_not":1,"type":0,"platformGroupId":2,"giftGroup":[4,2]},)"
             R"({"gift_id":2,"gift_price":1,"show_or_not":0,"type":12},)"
             R"({"gift_id":3,"gift_price":1,"gift_start_time":"2024-02-30 10:00:00","show_or_not":2,"type":12,"giftGroup":[4,2,9]}])");
  LogCapture log;
  model::GoodsList goods = ExtractGiftGoods(root.In("DailyGift.json"), 8);
  // The whole record is compared, so a field filled by mistake shows up too. The limit 3 goes to
  // AdDayTimes and TotalTimes stays 0. The start, 10:00 in UTC+8, is 1704420000.
  EXPECT_EQ(ShopFileLine(goods),
            R"([{"ID":1,"Materials":[{"id":1001,"count":5},{"id":1002,"count":1}],"Equipments":null,"Gift":null,)"
            R"("Cost":[{"id":0,"count":6}],"OtherGoods":null,"AdCoolDown":0,"AdDayTimes":3,"AdDayType":null,"TotalTimes":0,)"
            R"("FirstDouble":0,"GoodsType":8,"StartTime":1704420000,"EndTime":0,"OpenLevel":0,"MaxLevel":0,"PlatGroup":2,)"
            R"("GiftGroupID":4,"SerialID":2},)"
            R"({"ID":3,"Materials":null,"Equipments":null,"Gift":null,"Cost":[{"id":0,"count":1}],"OtherGoods":null,)"
            R"("AdCoolDown":0,"AdDayTimes":0,"AdDayType":null,"TotalTimes":0,"FirstDouble":0,"GoodsType":12,)"
            R"("StartTime":-62135596800,"EndTime":0,"OpenLevel":0,"MaxLevel":0,"PlatGroup":0,"GiftGroupID":0,"SerialID":0}])"
            "\n");
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // 30 February doesn't exist, so the start of gift 3 falls back to year 1 and is logged, but the
  // goods stay in the list.
  EXPECT_EQ(lines[1], R"(error: DailyGift.json Decoder error, parsing time "2024-02-30 10:00:00" as "2006-01-02 15:04:05": day out of range)");
}

// Each award is a kind, an id and a count. Kind 0 is a material; kinds 1 and 2 both become
// equipment, one id per copy, so [1,10000001,2] is listed twice and [1,8,0] not at all. The row
// has no show_or_not and is still exported.
TEST(ExtractNewerGift, EveryRowWithItemsAndEquipmentFromTriples) {
  WorkRoot root;
  root.Write(root.In("NewerGift.json"),
             R"([{"gift_id":1,"gift_price":6,"gift_award":[[0,1001,50],[1,10000001,2],[2,7,1],[1,8,0]],"gift_limit":2,"level_limit":3}])");
  model::GoodsList goods = ExtractNewerGift(root.In("NewerGift.json"), 13);
  ASSERT_EQ(goods.size(), 1u);
  const auto& g = *goods[0];
  EXPECT_EQ(g.Materials.items(), (std::vector<model::DropMaterial>{{1001, 50}}));
  EXPECT_EQ(g.Equipments.items(), (std::vector<std::int64_t>{10000001, 10000001, 7}));
  // The limit goes to TotalTimes here and the daily count stays 0, the reverse of
  // ExtractGiftGoods.
  EXPECT_EQ(g.TotalTimes, 2);
  EXPECT_EQ(g.AdDayTimes, 0);
  EXPECT_EQ(g.GoodsType, 13);
  EXPECT_EQ(g.OpenLevel, 3);
  EXPECT_EQ(g.Cost.items(), (std::vector<model::DropMaterial>{{0, 6}}));
}

// These awards are pairs with no kind, so the id decides: 10000001 becomes two equipment entries
// and 1001 a material. TotalTimes is 1 although the row gives no limit.
TEST(ExtractSpecialGift, EquipmentIdsStandForCopies) {
  WorkRoot root;
  root.Write(root.In("BuyOnceGetThreeDays.json"),
             R"([{"gift_id":1,"gift_price":6,"gift_award1":[[10000001,2],[1001,5]],"maxLevel":50}])");
  LogCapture log;
  model::GoodsList goods = ExtractSpecialGift(root.In("BuyOnceGetThreeDays.json"), 14);
  ASSERT_EQ(goods.size(), 1u);
  EXPECT_EQ(goods[0]->Equipments.items(), (std::vector<std::int64_t>{10000001, 10000001}));
  EXPECT_EQ(goods[0]->Materials.items(), (std::vector<model::DropMaterial>{{1001, 5}}));
  EXPECT_EQ(goods[0]->TotalTimes, 1);
  EXPECT_EQ(goods[0]->MaxLevel, 50);
  EXPECT_EQ(goods[0]->GoodsType, 14);
  EXPECT_TRUE(log.Lines().empty());
}

// One call has two results: the returned goods and an attribute file keyed by gift id. The hidden
// gift 8 appears in neither, and its missing gift_limit_type does no harm because the row is
// skipped first.
TEST(ExtractWeekendGift, GoodsAndTheirAttributes) {
  WorkRoot root;
  root.Write(root.In("WeekendGift.json"),
             R"([{"gift_id":10,"type":9,"week":6,"weight":10,"priceType":2,"gift_price":30,"gift_award":[[1001,1]],)"
             R"("gift_limit_type":[1,3],"gift_limit":2,"show_or_not":1,"gift_start_time":"2024-01-05 10:00:00"},)"
             R"({"gift_id":9,"type":9,"week":7,"weight":1,"priceType":1002,"gift_price":30,"gift_limit_type":[2,1,5],"show_or_not":1},)"
             R"({"gift_id":8,"show_or_not":0}])");
  LogCapture log;
  model::GoodsList goods = ExtractWeekendGift(root.In("WeekendGift.json"));
  ASSERT_EQ(goods.size(), 2u);
  // Price type 2 gives cost id 0 here, while 1002 is kept as the cost id itself.
  EXPECT_EQ(goods[0]->Cost.items(), (std::vector<model::DropMaterial>{{0, 30}}));
  EXPECT_EQ(goods[0]->AdDayTimes, 2);
  EXPECT_EQ(goods[0]->StartTime, 1704420000);
  EXPECT_EQ(goods[1]->Cost.items(), (std::vector<model::DropMaterial>{{1002, 30}}));
  // The type and count come from the first two numbers of gift_limit_type, not from the row's own
  // type 9: [1,3] gives type 1 and count 3, and the 5 in [2,1,5] is ignored.
  EXPECT_EQ(root.Read(root.Out("WeekendGiftAttr.json")),
            R"({"10":{"ID":10,"week":6,"weight":10,"type":1,"count":3,"cost":30},)"
            R"("9":{"ID":9,"week":7,"weight":1,"type":2,"count":1,"cost":30}})"
            "\n");
  EXPECT_TRUE(log.Lines().empty());
}

TEST(GiftGoods, UnreadableTables) {
  WorkRoot root;
  {
    // the daily, role and newcomer readers go on with no rows
    LogCapture log;
    EXPECT_TRUE(ExtractGiftGoods(root.In("DailyGift.json"), 1).empty());
    // One line is for the failed open and one for decoding the nothing that was read.
    EXPECT_EQ(log.Lines().size(), 2u);
  }
  {
    // the buy-once and weekend readers stop at the open failure, and the attribute file stays
    root.Write(root.Out("WeekendGiftAttr.json"), "earlier");
    LogCapture log;
    EXPECT_TRUE(ExtractSpecialGift(root.In("BuyOnceGetThreeDays.json"), 1).empty());
    EXPECT_TRUE(ExtractWeekendGift(root.In("WeekendGift.json")).empty());
    auto lines = log.Lines();
    // Each of the two readers adds exactly one line, so the second belongs to the weekend reader.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("error: 读取日志文件失败 open " + root.In("WeekendGift.json"))) << lines[1];
    EXPECT_EQ(root.Read(root.Out("WeekendGiftAttr.json")), "earlier");
  }
  {
    // The table now opens but holds text where a number belongs. The weekend reader drops all
    // rows, rather than going on with the id as 0.
    root.Write(root.In("WeekendGift.json"), R"([{"gift_id":"x","show_or_not":1,"gift_limit_type":[1,2]}])");
    LogCapture log;
    EXPECT_TRUE(ExtractWeekendGift(root.In("WeekendGift.json")).empty());
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("error: WeekendGift.json Decoder failed json: cannot unmarshal string")) << lines[0];
  }
}

TEST(GiftGoods, AWeekendAttributeFileThatCannotBeWrittenDropsTheWeekendGoods) {
  WorkRoot root;
  // This row is complete enough to give goods by itself, so the empty result below can only come
  // from the failed write.
  root.Write(root.In("WeekendGift.json"), R"([{"gift_id":1,"show_or_not":1,"gift_limit_type":[1,2]}])");
  std::filesystem::create_directories(root.Out("WeekendGiftAttr.json"));  // a folder in the file's place
  LogCapture log;
  EXPECT_TRUE(ExtractWeekendGift(root.In("WeekendGift.json")).empty());
  auto lines = log.Lines();
  // Only the failed rename is logged, without the second "Encoder failed" line that
  // WriteServerJson adds.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("error: 写日志文件失败 rename " + root.Out("WeekendGiftAttr.json") + ": is a directory"))
      << lines[0];
}

// Each reader has its own shortest award: two numbers for daily, buy-once and weekend gifts, three
// for newcomer gifts, so [0,1001] is already too short there. The last case has no award, and its
// fault comes from the single number in gift_limit_type.
TEST(GiftGoods, ShortAwardsAreFaults) {
  WorkRoot root;
  struct Case {
    std::string file, rows;
  } cases[] = {
      {"DailyGift.json", R"([{"gift_id":1,"show_or_not":1,"gift_award":[[1001]]}])"},
      {"NewerGift.json", R"([{"gift_id":1,"gift_award":[[0,1001]]}])"},
      {"BuyOnceGetThreeDays.json", R"([{"gift_id":1,"gift_award1":[[1001]]}])"},
      {"WeekendGift.json", R"([{"gift_id":1,"show_or_not":1,"gift_award":[[1001]],"gift_limit_type":[1,2]}])"},
      {"WeekendGift.json", R"([{"gift_id":1,"show_or_not":1,"gift_limit_type":[1]}])"},
  };
  for (const auto& c : cases) {
    root.Write(root.In(c.file), c.rows);
    // The readers take different arguments, so the file name picks the call. A case whose file
    // matches no branch would run nothing and fail the expectation of a throw.
    auto run = [&] {
      if (c.file == "DailyGift.json") ExtractGiftGoods(root.In(c.file), 1);
      if (c.file == "NewerGift.json") ExtractNewerGift(root.In(c.file), 1);
      if (c.file == "BuyOnceGetThreeDays.json") ExtractSpecialGift(root.In(c.file), 1);
      if (c.file == "WeekendGift.json") ExtractWeekendGift(root.In(c.file));
    };
    // The rows are printed on failure because two cases share WeekendGift.json and the file name
    // wouldn't tell them apart.
    EXPECT_THROW(run(), Fault) << c.rows;
  }
}

}  // namespace
}  // namespace vandrel::exportjson
