// Base settings, holidays, boss base and function opening.
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/base_data.hpp"
#include "vandrel/exportjson/boss_base.hpp"
#include "vandrel/exportjson/function_open.hpp"
#include "vandrel/exportjson/holiday.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;

// Builds one settings row as JSON. The value is pasted in between quotes without escaping, so a
// text containing a quote or backslash would break the table.
std::string SettingCell(const std::string& key, const std::string& format, const std::string& value) {
  return R"({"key":")" + key + R"(","format":")" + format + R"(","value":")" + value + R"("})";
}

TEST(ExportBaseData, WritesEveryCellAndReadsTheRecordBack) {
  WorkRoot root;
  // Cell values are text, and format decides how they are written: "5" as INT becomes the number
  // 5. The cell not_a_field has no place in the record, yet it still goes into the file, whose
  // keys come out in text order.
  root.Write(root.In("base_data.json"),
             "[" + SettingCell("limitgift_per_day_maximum", "INT", "5") + "," + SettingCell("attack_compensate", "FLOAT", "1.5") + "," +
                 SettingCell("wx_addReward", "INTARRS", "[[1001,2]]") + "," + SettingCell("not_a_field", "STRING", "x") + "]");
  model::BaseConfig c = ExportBaseData(root.In("base_data.json"));
  // Field names differ from table keys: attack_compensate fills MinAttack, and wx_addReward fills
  // WxAddToDeskRewards.
  EXPECT_EQ(c.LimitgiftPerDayMaximum, 5);
  EXPECT_EQ(c.MinAttack, 1.5);
  ASSERT_EQ(c.WxAddToDeskRewards.size(), 1u);
  EXPECT_EQ(c.WxAddToDeskRewards[0].items(), (std::vector<std::int64_t>{1001, 2}));
  EXPECT_EQ(root.Read(root.Out("base_data.json")),
            R"({"attack_compensate":1.5,"limitgift_per_day_maximum":5,"not_a_field":"x","wx_addReward":[[1001,2]]})"
            "\n");
}

TEST(ExportBaseData, ACellThatDoesNotFitItsFieldLeavesItZero) {
  WorkRoot root;
  // The STRING format makes "5" a JSON string, which a number field cannot take. That field stays
  // 0, but reading goes on and nameMaxLength still arrives as 12.
  root.Write(root.In("base_data.json"),
             "[" + SettingCell("limitgift_per_day_maximum", "STRING", "5") + "," + SettingCell("nameMaxLength", "INT", "12") + "]");
  LogCapture log;
  model::BaseConfig c = ExportBaseData(root.In("base_data.json"));
  EXPECT_EQ(c.LimitgiftPerDayMaximum, 0);
  EXPECT_EQ(c.NameMaxLength, 12);
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("error: base_data.json Decoder failed. json: cannot unmarshal string")) << lines[1];
}

TEST(ExportBaseData, AnAbandonedTableReadsTheEarlierFileAndNoneGivesZero) {
  WorkRoot root;
  // 1.5 is no integer, so the table is given up and the output is not rewritten. The returned
  // record is read from the output file, which is why the 7 stored there comes back, and why
  // removing that file gives 0.
  root.Write(root.In("base_data.json"), "[" + SettingCell("gold_not_enough", "INTARR", "[1.5]") + "]");
  root.Write(root.Out("base_data.json"), R"({"limitgift_per_day_maximum":7})");
  EXPECT_EQ(ExportBaseData(root.In("base_data.json")).LimitgiftPerDayMaximum, 7);
  std::filesystem::remove(root.Out("base_data.json"));
  EXPECT_EQ(ExportBaseData(root.In("base_data.json")).LimitgiftPerDayMaximum, 0);
}

TEST(ExtractHoliday, WindowsFromTheFirstMidnightToTheMidnightAfterTheLastDay) {
  WorkRoot root;
  // Months and days may be written with or without a leading zero. Rows 3 and 4 each have one bad
  // date and are left out, while the rest of the table is still written.
  root.Write(root.In("holiday.json"),
             R"([{"type":1,"start":"2024-5-1","end":"2024-05-03"},{"type":2,"start":"2024-06-10","end":"2024-06-10"},)"
             R"({"type":3,"start":"2024-05-01","end":"2024-13-01"},{"type":4,"start":"x","end":"2024-12-31"}])");
  LogCapture log;
  ExtractHoliday(root.In("holiday.json"));
  // Times are Unix seconds for midnight at UTC+8. The first window runs from 1 May to the start of
  // 4 May, 259200 seconds or three days, so the last day counts in full; a holiday of one day
  // spans 86400.
  EXPECT_EQ(root.Read(root.Out("holiday.json")),
            R"([{"Type":1,"Start":1714492800,"End":1714752000},{"Type":2,"Start":1717948800,"End":1718035200}])"
            "\n");
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 4u);
  // The message shows the start error and then the end error, with <nil> for the date that did
  // read. Here the end failed; in the next line the start did.
  EXPECT_EQ(lines[1],
            R"(error: ParseInLocation failed. <nil> parsing time "2024-13-01" as "2006-1-2": month out of range)");
  EXPECT_TRUE(lines[2].starts_with(R"(error: ParseInLocation failed. parsing time "x" as "2006-1-2": )")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with(" <nil>")) << lines[2];
  EXPECT_EQ(lines[3], "info: Encoder success");

  // A table without rows replaces the earlier windows with null instead of keeping them.
  root.Write(root.In("holiday.json"), "[]");
  ExtractHoliday(root.In("holiday.json"));
  EXPECT_EQ(root.Read(root.Out("holiday.json")), "null\n");
}

TEST(ExtractBossBase, ClockTimesInSecondsAfterMidnight) {
  WorkRoot root;
  auto row = [](const std::string& start) {
    return R"({"activityStartTime":")" + start +
           R"(","activityEndTime":"21:30:00","combatTime":300,"informationInterval":5,"delaySendBroadcast":3,"monsterMinHPPercent":10})";
  };
  root.Write(root.In("BossWarBase.json"), "[" + row("20:00:00") + "]");
  ExtractBossBase(root.In("BossWarBase.json"));
  // The single row becomes an object, not a list. 20:00:00 is 20 x 3600 = 72000 and 21:30:00 is
  // 75600 + 1800 = 77400.
  EXPECT_EQ(root.Read(root.Out("BossWarBase.json")),
            R"({"StartTime":72000,"EndTime":77400,"CombatTimeLen":300,"AttackReport":5,"KillDelayNotify":3,"BossMinHpUp":10})"
            "\n");

  // a time that does not read, no row or two rows: the earlier file stays
  struct Case {
    std::string table, line;
  } cases[] = {
      {"[" + row("24:00:00") + "]", R"(warning: parsing time "24:00:00" as "15:04:05": hour out of range)"},
      {"[]", "error: BossWarBase.json holds 0 rows, one expected: not written"},
      {"[" + row("20:00:00") + "," + row("20:00:00") + "]",
       "error: BossWarBase.json holds 2 rows, one expected: not written"},
  };
  for (const auto& c : cases) {
    // The marker is stored again for each case, so a file written by one case cannot pass for the
    // untouched file of the next.
    root.Write(root.Out("BossWarBase.json"), "earlier");
    root.Write(root.In("BossWarBase.json"), c.table);
    LogCapture log;
    ExtractBossBase(root.In("BossWarBase.json"));
    EXPECT_EQ(root.Read(root.Out("BossWarBase.json")), "earlier") << c.table;
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: BossWarBase.json Decoder success", c.line}));
  }
}

TEST(LoadFunctionOpen, ALaterRowOfAnIdWins) {
  WorkRoot root;
  root.Write(root.In("FunctionOpen.json"), R"([{"id":1,"levelLimit":5},{"id":2,"levelLimit":6},{"id":1,"levelLimit":9}])");
  // The loaded rows are kept by id and read through AllFunctionOpen. Id 1 comes twice, so two
  // entries remain, with the limit 9 of the later row.
  LoadFunctionOpen(root.In("FunctionOpen.json"));
  ASSERT_EQ(AllFunctionOpen().size(), 2u);
  EXPECT_EQ(AllFunctionOpen().at(1).LevelLimit, 9);

  LogCapture log;
  LoadFunctionOpen(root.In("none.json"));
  // A failed load empties the table; the two entries from the load above do not stay behind.
  EXPECT_TRUE(AllFunctionOpen().empty());
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("error: 读取json文件失败 open ")) << lines[0];
}

}  // namespace
}  // namespace vandrel::exportjson
