/*
 * Feeds small gift tables to the converters for festival, return and newcomer box gifts and
 * compares the goods they build, in the short form made by GoodsTexts, along with the log. The
 * seven festival converters share one signature, so a table of members runs the same rows through
 * each and keeps only their differences as expected text. The return and newcomer box converters
 * are stricter: they give no goods when a value has the wrong kind. Every case writes its tables
 * into a WorkRoot before the converter is called.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/goods_text.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/festival_gift.hpp"
#include "vandrel/exportjson/return_gift.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;
using Strings = std::vector<std::string>;

// One festival converter with the wording that sets its log apart. The name is also the key into
// the expected results and the label on a failed comparison.
struct Member {
  const char* name;
  std::function<model::GoodsList(const std::string&)> run;
  const char* decode_failure;  // after the table's name
};

// The punctuation and spaces after "failed" differ between members and are part of the expected
// log text, so they must not be made uniform.
const Member kFestivalMembers[] = {
    {"QiXi", ExtractQiXiGift, " Decoder failed, "},
    {"QingMing", ExtractQingMingGift, " Decoder failed "},
    {"TombSweep", ExtractTombSweepGift, " Decoder failed "},
    {"NewYear", ExtractNewYearGift, " Decoder failed. "},
    {"YearFifteen", ExtractYearFifteenGift, " Decoder failed "},
    {"Holiday38", ExtractHoliday38Gift, " Decoder failed "},
    {"MoonFestival", ExtractMoonFestivalGift, " Decoder failed, "},
};

// Rows where the members' rules meet: price type 8 on a shown row with two awards, a hidden row,
// price type 3 with a bad end time, price type 7.
constexpr const char* kFestivalRows = R"([
  {"gift_id":1,"gift_type":7,"gift_price":6,"gift_award":[[10000001,2],[1001,50,9]],"gift_limit":3,
   "gift_start_time":"2024-01-01 00:00:00","gift_end_time":"","show_or_not":1,"priceType":8,"cd":30,
   "platformGroupId":4},
  {"gift_id":2,"gift_price":5,"show_or_not":0,"priceType":2},
  {"gift_id":3,"gift_price":9,"show_or_not":2,"priceType":3,"gift_end_time":"2024-13-01 00:00:00"},
  {"gift_id":4,"gift_price":1,"show_or_not":1,"priceType":7}
])";

// Row 2 is hidden by show_or_not 0 and yields nothing, while 1 and 2 both count as shown. The
// members differ in the cost id they give a price type and in whether they carry cd and
// platformGroupId.
TEST(FestivalGift, EachMemberFillsItsFields) {
  WorkRoot root;
  root.Write(root.In("t.json"), kFestivalRows);
  // These converters keep 10000001 as an ordinary item with its count, and drop the third number
  // of [1001,50,9]. The start is midnight on 1 January 2024 in UTC+8.
  const std::string first_items = " start=1704038400 items=[{10000001 2} {1001 50}]";
  // Month 13 can't be parsed, so the end becomes the first second of year 1 while the goods are
  // kept.
  const std::string third = "id=3 cost=[{1010 9}] end=-62135596800";
  // Price type 8 costs item 1001 for five members but 0 for TombSweep and MoonFestival. Type 3
  // costs 1010 except in MoonFestival, and type 7 costs 0 throughout. The short form leaves out
  // zero fields, so a missing cd or plat means that the member didn't fill it.
  std::map<std::string, Strings> want = {
      {"QiXi", {"id=1 cost=[{1001 6}] type=7 ad=3 cd=30 plat=4" + first_items, third, "id=4 cost=[{0 1}]"}},
      {"QingMing", {"id=1 cost=[{1001 6}] type=7 ad=3 cd=30 plat=4" + first_items, third, "id=4 cost=[{0 1}]"}},
      {"TombSweep", {"id=1 cost=[{0 6}] type=7 ad=3 cd=30 plat=4" + first_items, third, "id=4 cost=[{0 1}]"}},
      {"NewYear", {"id=1 cost=[{1001 6}] type=7 ad=3 cd=30" + first_items, third, "id=4 cost=[{0 1}]"}},
      {"YearFifteen", {"id=1 cost=[{1001 6}] type=7 ad=3 cd=30" + first_items, third, "id=4 cost=[{0 1}]"}},
      {"Holiday38", {"id=1 cost=[{1001 6}] type=7 ad=3 cd=30" + first_items, third, "id=4 cost=[{0 1}]"}},
      {"MoonFestival",
       {"id=1 cost=[{0 6}] type=7 ad=3" + first_items, "id=3 cost=[{0 9}] end=-62135596800", "id=4 cost=[{0 1}]"}},
  };
  for (const auto& m : kFestivalMembers) {
    LogCapture log;
    // Looking up a name with no entry gives an empty list, so a member added to the table without
    // expectations fails here.
    EXPECT_EQ(GoodsTexts(m.run(root.In("t.json"))), want[m.name]) << m.name;
    EXPECT_EQ(log.Lines(), (Strings{"info: t.json Decoder success",
                                    "error: t.json Decoder error, parsing time \"2024-13-01 00:00:00\" as "
                                    "\"2006-01-02 15:04:05\": month out of range"}))
        << m.name;
  }
}

TEST(FestivalGift, UnreadableTablesAreLoggedInEachMembersWords) {
  WorkRoot root;
  root.Write(root.In("bad.json"), "[{");
  root.Write(root.In("kinds.json"), R"([{"gift_id":"x","gift_price":2,"show_or_not":1},{"gift_id":5,"show_or_not":1}])");
  for (const auto& m : kFestivalMembers) {
    LogCapture log;
    EXPECT_TRUE(m.run(root.In("missing.json")).empty()) << m.name;
    // Both failures end in an empty list and no exception, which a caller can't tell from a table
    // with no shown rows.
    EXPECT_TRUE(m.run(root.In("bad.json")).empty()) << m.name;
    // a value of the wrong kind leaves its field 0; the other fields and rows are used
    EXPECT_EQ(GoodsTexts(m.run(root.In("kinds.json"))), (Strings{"id=0 cost=[{0 2}]", "id=5 cost=[{0 0}]"})) << m.name;
    // Made a std::string because a literal and a character pointer can't be joined with +.
    std::string failed = m.decode_failure;
    // A missing file gives two lines, from opening and from decoding. The wrong kind of value is
    // reported as a decoding failure, with no success line, even though its rows are still used.
    EXPECT_EQ(log.Lines(),
              (Strings{"error: 读取日志文件失败 open " + root.In("missing.json") + ": no such file or directory",
                       "error: missing.json" + failed + "invalid argument",
                       "error: bad.json" + failed + "unexpected end of JSON input",
                       "error: kinds.json" + failed +
                           "json: cannot unmarshal string into field \"gift_id\" of type integer"}))
        << m.name;
  }
}

// An award needs an id and a count. [1001] has no count, and the converters throw instead of
// assuming one.
TEST(FestivalGift, AnAwardOfOneNumberIsAFault) {
  WorkRoot root;
  root.Write(root.In("t.json"), R"([{"gift_id":1,"show_or_not":1,"gift_award":[[1001]]}])");
  for (const auto& m : kFestivalMembers) EXPECT_THROW(m.run(root.In("t.json")), Fault) << m.name;
  root.Write(root.In("r.json"), R"([{"gift_id":1,"show_or_not":1,"gift_award":[[1001]]}])");
  EXPECT_THROW(ExtractReturnGift(root.In("r.json")), Fault);
  // a hidden row is never read
  root.Write(root.In("h.json"), R"([{"gift_id":1,"show_or_not":0,"gift_award":[[1001]]}])");
  EXPECT_TRUE(ExtractQiXiGift(root.In("h.json")).empty());
}

// An equipment award becomes one id per copy: 10000001 with count 2 is listed twice, and counts of
// 0 and -1 add nothing. 100000001 stays an item, so a large id alone doesn't make a piece of
// equipment.
TEST(ReturnGift, EquipmentPerCopyGroupAndDay) {
  WorkRoot root;
  root.Write(root.In("NewServerGift.json"), R"([
    {"gift_id":5,"gift_name":"回归","gift_type":2,"priceType":8,"gift_price":6,"day":3,"gift_limit":4,"show_or_not":1,
     "gift_award":[[10000001,2],[1001,50],[10000002,0],[100000000,-1],[100000001,1]],"giftGroup":[7,8]},
    {"gift_id":6,"show_or_not":0,"gift_award":[[1001,1]]},
    {"gift_id":7,"priceType":6,"gift_price":1,"show_or_not":1,"giftGroup":[1,2,3]}
  ])");
  LogCapture log;
  // The limit 4 fills both the ad and total fields, and day 3 is stored as the start. A giftGroup
  // of exactly two numbers gives group and serial; the three numbers of gift 7 give neither.
  EXPECT_EQ(GoodsTexts(ExtractReturnGift(root.In("NewServerGift.json"))),
            (Strings{"id=5 cost=[{0 6}] type=2 ad=4 total=4 start=3 group=7 serial=8 "
                     "items=[{1001 50} {100000001 1}] equips=[10000001 10000001]",
                     "id=7 cost=[{1002 1}]"}));
  // Unlike the festival converters, this one adds no line on success.
  EXPECT_EQ(log.Lines(), Strings{});
}

// A single bad value drops the whole table, good rows included: gift 5 is valid here but is lost
// with its neighbour. The open failure gives only one line, without a decoding line after it.
TEST(ReturnGift, AnyReadingFailureGivesNoGoods) {
  WorkRoot root;
  root.Write(root.In("ReturnGift.json"), R"([{"gift_id":5,"show_or_not":1},{"gift_id":"x","show_or_not":1}])");
  root.Write(root.In("FirstChargeGift.json"), R"([{"giftId":1},{"giftId":2,"price":"30"}])");
  LogCapture log;
  EXPECT_TRUE(ExtractReturnGift(root.In("ReturnGift.json")).empty());
  EXPECT_TRUE(ExtractReturnGift(root.In("NewServerGift.json")).empty());
  EXPECT_TRUE(ExtractNewerBoxGift(root.In("FirstChargeGift.json")).empty());
  EXPECT_EQ(log.Lines(),
            (Strings{"error: ReturnGift.json Decoder failed json: cannot unmarshal string into field \"gift_id\" of type integer",
                     "error: 读取日志文件失败 open " + root.In("NewServerGift.json") + ": no such file or directory",
                     "error: FirstChargeGift.json Decoder failed json: cannot unmarshal string into field \"price\" of "
                     "type integer"}));
}

// The three awards are never turned into contents, so even [[1]], too short for an award
// elsewhere, does no harm. Both limits are 1 although the rows name none, and rows need no
// show_or_not.
TEST(NewerBoxGift, EveryRowOnceWithoutContents) {
  WorkRoot root;
  root.Write(root.In("FirstChargeGift.json"), R"([
    {"giftId":1,"giftType":2,"priceType":2,"price":30,"award1":[[1001,1]],"award2":[[1002,2,3]],"award3":[[1]]},
    {"giftId":2,"giftType":2,"priceType":8,"price":60}
  ])");
  LogCapture log;
  EXPECT_EQ(GoodsTexts(ExtractNewerBoxGift(root.In("FirstChargeGift.json"))),
            (Strings{"id=1 cost=[{1010 30}] type=2 ad=1 total=1", "id=2 cost=[{0 60}] type=2 ad=1 total=1"}));
  EXPECT_EQ(log.Lines(), Strings{});
}

}  // namespace
}  // namespace vandrel::exportjson
