/*
 * Runs two festival converters on small tables written into a WorkRoot and compares the output
 * files byte for byte, mostly together with the log. The tomb sweep converter reads one table and
 * writes its first row as a single object. The rank converter joins two inputs: the reward bands
 * and the settings text, which supplies the reward for a closing band. Each case has to write its
 * inputs before the converter runs, and a LogCapture has to be in place by then to hold the lines.
 */
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/moon_festival_rank.hpp"
#include "vandrel/exportjson/tomb_sweep.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;
using Strings = std::vector<std::string>;

TEST(TombSweep, FirstRowWithUnixSeconds) {
  WorkRoot root;
  root.Write(root.In("TombSweepingDay.json"), R"([
    {"starttime":"2024-04-04 00:00:00","endtime":"2024-04-06 23:59:59","pray":[[1002,10],[]],"exchangeGoldCoin":[1001,5]},
    {"starttime":"2025-01-01 00:00:00","endtime":"2025-01-02 00:00:00","pray":[[1,1]],"exchangeGoldCoin":[9]}
  ])");
  LogCapture log;
  ExportTombSweep(root.In("TombSweepingDay.json"));
  // Only the first of the two rows is written. Table times are read as UTC+8: midnight on 4 April
  // 2024 becomes 1712160000, which is 16:00 UTC on 3 April. The inner lists pass through
  // unchanged, the empty one included.
  EXPECT_EQ(root.Read(root.Out("TombSweepingDay.json")),
            R"({"StartTime":1712160000,"EndTime":1712419199,"Cost":[[1002,10],[]],"Items":[1001,5]})"
            "\n");
  EXPECT_EQ(log.Lines(), (Strings{"info: TombSweepingDay.json Decoder success", "info: Encoder success"}));
}

TEST(TombSweep, BadTimesAreTheZeroTime) {
  WorkRoot root;
  root.Write(root.In("TombSweepingDay.json"), R"([{"starttime":"","endtime":"2024-02-30 00:00:00"}])");
  LogCapture log;
  ExportTombSweep(root.In("TombSweepingDay.json"));
  // February 2024 has 29 days, so the end time can't be parsed and becomes 0001-01-01 00:00:00
  // UTC, which is -62135596800 in Unix seconds. The lists absent from the row come out as null,
  // not as [].
  EXPECT_EQ(root.Read(root.Out("TombSweepingDay.json")),
            R"({"StartTime":-62135596800,"EndTime":-62135596800,"Cost":null,"Items":null})"
            "\n");
  // A bad time is logged but doesn't stop the export, so the closing success line still follows
  // both errors.
  EXPECT_EQ(log.Lines(), (Strings{"info: TombSweepingDay.json Decoder success",
                                  "error: TombSweepingDay.json Decoder start time failed 0",
                                  "error: TombSweepingDay.json Decoder end time failed 0", "info: Encoder success"}));
}

TEST(TombSweep, ATableWithoutARowIsAFaultAndWritesNothing) {
  WorkRoot root;
  // Stands in for the output of a previous run, so a converter that opened or emptied its output
  // before checking for a row would be noticed.
  root.Write(root.Out("TombSweepingDay.json"), "earlier");
  for (const char* table : {"[]", "not json", ""}) {
    // The last pass removes the input left by the pass before it, so the converter meets a table
    // that can't be opened.
    if (*table) root.Write(root.In("TombSweepingDay.json"), table);
    else std::filesystem::remove(root.In("TombSweepingDay.json"));
    EXPECT_THROW(ExportTombSweep(root.In("TombSweepingDay.json")), Fault) << table;
    EXPECT_EQ(root.Read(root.Out("TombSweepingDay.json")), "earlier");
  }
}

class MoonFestivalRank : public ::testing::Test {
 protected:
  // The bands written from the given band table and settings text.
  std::string Run(const std::string& bands, const std::string& settings) {
    // Both inputs are written again on each call, so one fixture can run many cases without
    // leftovers from the previous one. The settings go to the output folder because the converter
    // reads them from there.
    root_.Write(root_.In("MoonFestivalRankReward.json"), bands);
    root_.Write(root_.Out("MoonFestival.json"), settings);
    MoonFestivalRankReward(root_.Out("MoonFestival.json"), root_.In("MoonFestivalRankReward.json"));
    return root_.Read(root_.Out("MoonFestivalRankReward.json"));
  }
  WorkRoot root_;
  // as the typed-cell step writes it: keys in text order
  const std::string settings_ =
      R"({"cost":[1002,10],"endTime":"2024-09-20 00:00:00","help":"说明","name":"中秋",)"
      R"("rankingParticipationReward":[[0,1001,100]],"startTime":"2024-09-10 00:00:00"})";
};

// The added band starts one past the highest rankingLowerLimit of any row, not of the last row. In
// the first case the limits are 10, 200 and 50, so it runs from 201 to 50000. Rows keep their
// table order. A table that already reaches 50000, or passes it with 60000, gets no extra band,
// and one with no rows gets a single band from 1 to 50000.
TEST_F(MoonFestivalRank, ALastBandDownTo50000) {
  struct Case {
    std::string bands, want;
  } cases[] = {
      {R"([{"rankingUpperLimit":1,"rankingLowerLimit":10,"reward":[[0,1,1]]},)"
       R"({"rankingUpperLimit":51,"rankingLowerLimit":200,"reward":[]},{"rankingUpperLimit":11,"rankingLowerLimit":50}])",
       R"([{"rankingUpperLimit":1,"rankingLowerLimit":10,"reward":[[0,1,1]]},)"
       R"({"rankingUpperLimit":51,"rankingLowerLimit":200,"reward":[]},)"
       R"({"rankingUpperLimit":11,"rankingLowerLimit":50,"reward":null},)"
       R"({"rankingUpperLimit":201,"rankingLowerLimit":50000,"reward":[[0,1001,100]]}])"},
      {R"([{"rankingUpperLimit":1,"rankingLowerLimit":50000,"reward":[[0,1,1]]}])",
       R"([{"rankingUpperLimit":1,"rankingLowerLimit":50000,"reward":[[0,1,1]]}])"},
      {R"([{"rankingUpperLimit":1,"rankingLowerLimit":60000}])",
       R"([{"rankingUpperLimit":1,"rankingLowerLimit":60000,"reward":null}])"},
      {"[]", R"([{"rankingUpperLimit":1,"rankingLowerLimit":50000,"reward":[[0,1001,100]]}])"},
      {"", R"([{"rankingUpperLimit":1,"rankingLowerLimit":50000,"reward":[[0,1001,100]]}])"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(Run(c.bands, settings_), c.want + "\n") << c.bands;
    auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    // Only the last line is compared, because the lines before it depend on whether the bands
    // could be decoded.
    EXPECT_EQ(lines.back(), "info: MoonFestivalRankReward Encoder success");
  }
}

// The closing band is still written when its reward is unknown, with null in the reward's place.
TEST_F(MoonFestivalRank, SettingsThatDoNotReadGiveANullReward) {
  // a bad time ends the reading of the settings before the reward
  EXPECT_EQ(Run("[]", R"({"endTime":"2024-02-30 00:00:00","rankingParticipationReward":[[0,1001,100]]})"),
            R"([{"rankingUpperLimit":1,"rankingLowerLimit":50000,"reward":null}])"
            "\n");
  // A number where the time text belongs stops the reading in the same way as an impossible date.
  EXPECT_EQ(Run("[]", R"({"endTime":20240920,"rankingParticipationReward":[[0,1001,100]]})"),
            R"([{"rankingUpperLimit":1,"rankingLowerLimit":50000,"reward":null}])"
            "\n");
  LogCapture log;
  // The Run calls above left a settings file behind. Run can't be used for this case, since it
  // would write the file again, so the steps are spelled out here without it.
  std::filesystem::remove(root_.Out("MoonFestival.json"));
  root_.Write(root_.In("MoonFestivalRankReward.json"), "[]");
  MoonFestivalRankReward(root_.Out("MoonFestival.json"), root_.In("MoonFestivalRankReward.json"));
  EXPECT_EQ(root_.Read(root_.Out("MoonFestivalRankReward.json")),
            R"([{"rankingUpperLimit":1,"rankingLowerLimit":50000,"reward":null}])"
            "\n");
  // The settings are read before the bands. Their open failure gives two lines, one from opening
  // and one from decoding, and the export then carries on to its success line.
  EXPECT_EQ(log.Lines(), (Strings{"error: 读取日志文件失败 open " + root_.Out("MoonFestival.json") +
                                      ": no such file or directory",
                                  "error: MoonFestival.json Decoder failed. invalid argument",
                                  "info: MoonFestivalRankReward.json Decoder success",
                                  "info: MoonFestivalRankReward Encoder success"}));
}

}  // namespace
}  // namespace vandrel::exportjson
