// Answer types of the level output, duel, idiom, expedition, antiques, ranked match and limited
// gift dashboards: parallel chart series and the table lines of the same figures. Plain values, owned by one task.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace plindor::forms {

// Entry i of the three arrays belongs to one level, so code that fills them must append to all
// three together. With Level {5, 6}, Coin {100, 80} and Diamond {2, 0}, the second point is level
// 6 with 80 coins and no diamonds.
struct LevelOutputReportInfo {
  std::vector<std::int64_t> Level;
  std::vector<std::int64_t> Coin;
  std::vector<std::int64_t> Diamond;
  // An empty array is written as null and not as [], so a reader has to accept null before it
  // loops. These keys start with capitals, unlike the "days" style of the other charts, and
  // lowering them would change the answer.
  PLINDOR_FIELDS(LevelOutputReportInfo, PLINDOR_KEY(Level, "Level", bind::kNullWhenEmpty),
                 PLINDOR_KEY(Coin, "Coin", bind::kNullWhenEmpty), PLINDOR_KEY(Diamond, "Diamond", bind::kNullWhenEmpty))
};
PLINDOR_JSON(LevelOutputReportInfo)

struct LevelOutputLogItem {
  // The same three figures for one level, in the same 64-bit type as the chart, so a value can go
  // to both places without conversion.
  std::int64_t Level = 0;
  std::int64_t Coin = 0;
  std::int64_t Diamond = 0;
  // Single figures carry no null rule: a row that was never filled is written with zeros.
  PLINDOR_FIELDS(LevelOutputLogItem, PLINDOR_KEY(Level, "Level"), PLINDOR_KEY(Coin, "Coin"),
                 PLINDOR_KEY(Diamond, "Diamond"))
};
PLINDOR_JSON(LevelOutputLogItem)

struct LevelOutputInfo {
  // Held by value, so "info" is an object even when there is no data; its three arrays are then
  // null. The chart type has to be complete before this point, which fixes the order of the
  // structs.
  LevelOutputReportInfo Info;
  // Chart and rows are separate copies of the figures. Nothing links them, so a correction made to
  // one must be made to the other as well.
  std::vector<LevelOutputLogItem> Rows;
  PLINDOR_FIELDS(LevelOutputInfo, PLINDOR_KEY(Info, "info"), PLINDOR_KEY(Rows, "rows", bind::kNullWhenEmpty))
};
PLINDOR_JSON(LevelOutputInfo)

struct DuelReportInfo {
  // The labels that give the other arrays their meaning: index i in any filled series refers to
  // Days[i].
  std::vector<std::string> Days;
  std::vector<std::int64_t> Players;
  // Eleven counters, each its own array. A new one needs a vector here, its key below, and the
  // matching member and key in DuelLogItem if the table is to show it.
  std::vector<std::int64_t> RefreshCount, DuelCount, DuelFreeCount, DuelBattleCount, DuelRevengeCount, BattleAdvCount,
      BattleDrillCount, AdjustmentCount, RevengeCount, RankingCount, AwardCount;
  // One text per day. A day without such data still needs an empty string, otherwise the texts of
  // later days move to an earlier index.
  std::vector<std::string> AdjustDuel;
  // Whole numbers, whereas the row type keeps its averages as double. An average of 3.5 stored
  // here becomes 3, so chart and table may differ by a fraction for the same day.
  std::vector<std::int64_t> AvgRefreshCount, AvgDuelCount, AvgDuelFreeCount, AvgDuelBattleCount, AvgDuelRevengeCount,
      AvgBattleAdvCount, AvgBattleDrillCount, AvgAdjustmentCount, AvgRevengeCount, AvgRankingCount, AvgAwardCount;
  // The null rule works on each array by itself, so one answer can mix filled arrays with null
  // ones. Note that "duelRevengeCount" and "revengeCount" are two separate keys with separate
  // members.
  PLINDOR_FIELDS(DuelReportInfo, PLINDOR_KEY(Days, "days", bind::kNullWhenEmpty),
                 PLINDOR_KEY(Players, "players", bind::kNullWhenEmpty),
                 PLINDOR_KEY(RefreshCount, "refreshCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(DuelCount, "duelCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(DuelFreeCount, "duelFreeCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(DuelBattleCount, "duelBattleCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(DuelRevengeCount, "duelRevengeCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(BattleAdvCount, "battleAdvCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(BattleDrillCount, "battleDrillCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AdjustmentCount, "adjustmentCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(RevengeCount, "revengeCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(RankingCount, "rankingCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AwardCount, "awardCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AdjustDuel, "adjustDuel", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgRefreshCount, "avgRefreshCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgDuelCount, "avgDuelCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgDuelFreeCount, "avgDuelFreeCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgDuelBattleCount, "avgDuelBattleCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgDuelRevengeCount, "avgDuelRevengeCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgBattleAdvCount, "avgBattleAdvCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgBattleDrillCount, "avgBattleDrillCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgAdjustmentCount, "avgAdjustmentCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgRevengeCount, "avgRevengeCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgRankingCount, "avgRankingCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgAwardCount, "avgAwardCount", bind::kNullWhenEmpty))
};
PLINDOR_JSON(DuelReportInfo)

struct DuelLogItem {
  // Holds one label despite the plural name; the key stays "days" to match the chart.
  std::string Days;
  std::int64_t Players = 0;
  // Each counter needs its own "= 0", because an initialiser applies to one name in the
  // declaration and not to the whole line. A counter added without it would hold an indeterminate
  // value in a default-built row.
  std::int64_t RefreshCount = 0, DuelCount = 0, DuelFreeCount = 0, DuelBattleCount = 0, DuelRevengeCount = 0,
               BattleAdvCount = 0, BattleDrillCount = 0, AdjustmentCount = 0, RevengeCount = 0, RankingCount = 0,
               AwardCount = 0;
  // A single text where the chart has an array of them; with no data it is written as an empty
  // string, not as null.
  std::string AdjustDuel;
  // Fractions survive here only if the division is done in double: 7 / 2 with integer operands
  // gives 3 before the value reaches the member, while 7.0 / 2 gives 3.5.
  double AvgRefreshCount = 0, AvgDuelCount = 0, AvgDuelFreeCount = 0, AvgDuelBattleCount = 0, AvgDuelRevengeCount = 0,
         AvgBattleAdvCount = 0, AvgBattleDrillCount = 0, AvgAdjustmentCount = 0, AvgRevengeCount = 0,
         AvgRankingCount = 0, AvgAwardCount = 0;
  // The key names equal those of the chart, so a reader can use one name for a column and its
  // series. Only the shape differs: a single value here, an array there.
  PLINDOR_FIELDS(DuelLogItem, PLINDOR_KEY(Days, "days"), PLINDOR_KEY(Players, "players"),
                 PLINDOR_KEY(RefreshCount, "refreshCount"), PLINDOR_KEY(DuelCount, "duelCount"),
                 PLINDOR_KEY(DuelFreeCount, "duelFreeCount"), PLINDOR_KEY(DuelBattleCount, "duelBattleCount"),
                 PLINDOR_KEY(DuelRevengeCount, "duelRevengeCount"), PLINDOR_KEY(BattleAdvCount, "battleAdvCount"),
                 PLINDOR_KEY(BattleDrillCount, "battleDrillCount"), PLINDOR_KEY(AdjustmentCount, "adjustmentCount"),
                 PLINDOR_KEY(RevengeCount, "revengeCount"), PLINDOR_KEY(RankingCount, "rankingCount"),
                 PLINDOR_KEY(AwardCount, "awardCount"), PLINDOR_KEY(AdjustDuel, "adjustDuel"),
                 PLINDOR_KEY(AvgRefreshCount, "avgRefreshCount"), PLINDOR_KEY(AvgDuelCount, "avgDuelCount"),
                 PLINDOR_KEY(AvgDuelFreeCount, "avgDuelFreeCount"),
                 PLINDOR_KEY(AvgDuelBattleCount, "avgDuelBattleCount"),
                 PLINDOR_KEY(AvgDuelRevengeCount, "avgDuelRevengeCount"),
                 PLINDOR_KEY(AvgBattleAdvCount, "avgBattleAdvCount"),
                 PLINDOR_KEY(AvgBattleDrillCount, "avgBattleDrillCount"),
                 PLINDOR_KEY(AvgAdjustmentCount, "avgAdjustmentCount"),
                 PLINDOR_KEY(AvgRevengeCount, "avgRevengeCount"), PLINDOR_KEY(AvgRankingCount, "avgRankingCount"),
                 PLINDOR_KEY(AvgAwardCount, "avgAwardCount"))
};
PLINDOR_JSON(DuelLogItem)

struct DuelInfo {
  // With no days to show, "info" remains an object whose members are all null, so readers should
  // test the arrays and not the object.
  DuelReportInfo Info;
  std::vector<DuelLogItem> Rows;
  // "rows" follows the same null rule as the chart arrays, so an empty table arrives as null.
  PLINDOR_FIELDS(DuelInfo, PLINDOR_KEY(Info, "info"), PLINDOR_KEY(Rows, "rows", bind::kNullWhenEmpty))
};
PLINDOR_JSON(DuelInfo)

struct IdiomReportInfo {
  // Sets the length for the whole chart: for three days, each filled array should hold three
  // entries.
  std::vector<std::string> Days;
  std::vector<std::int64_t> Players;
  // Eight counters parallel to Days. A day on which a counter is zero still needs its 0 appended,
  // or that series becomes shorter and its later points land on the wrong day.
  std::vector<std::int64_t> BreakCount, TipsCount, IntegralCount, ReceiveCount, InkAdvCount, InkDrillCount,
      RankingCount, AwardCount;
  // Text per day, kept at the same index as the day it belongs to.
  std::vector<std::string> GearData;
  // The averages are declared in another order than the counters: the two ink averages come second
  // and third, the ink counters fifth and sixth. Match them by name, never by position. They are
  // whole numbers, so 2.75 is kept as 2.
  std::vector<std::int64_t> AvgBreakCount, AvgInkAdvCount, AvgInkDrillCount, AvgTipsCount, AvgIntegralCount,
      AvgReceiveCount, AvgRankingCount, AvgAwardCount;
  // Readers find arrays by key, so the order of this list can differ from the declarations without
  // harm; a member left out of the list would not reach the answer at all.
  PLINDOR_FIELDS(IdiomReportInfo, PLINDOR_KEY(Days, "days", bind::kNullWhenEmpty),
                 PLINDOR_KEY(Players, "players", bind::kNullWhenEmpty),
                 PLINDOR_KEY(BreakCount, "breakCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(TipsCount, "tipsCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(IntegralCount, "integralCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(ReceiveCount, "receiveCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(InkAdvCount, "inkAdvCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(InkDrillCount, "inkDrillCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(RankingCount, "rankingCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AwardCount, "awardCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(GearData, "gearData", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgBreakCount, "avgBreakCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgInkAdvCount, "avgInkAdvCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgInkDrillCount, "avgInkDrillCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgTipsCount, "avgTipsCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgIntegralCount, "avgIntegralCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgReceiveCount, "avgReceiveCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgRankingCount, "avgRankingCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgAwardCount, "avgAwardCount", bind::kNullWhenEmpty))
};
PLINDOR_JSON(IdiomReportInfo)

struct IdiomLogItem {
  std::string Days;
  std::int64_t Players = 0;
  // Initialised one by one so that a day with nothing recorded is written as zeros.
  std::int64_t BreakCount = 0, TipsCount = 0, IntegralCount = 0, ReceiveCount = 0, InkAdvCount = 0,
               InkDrillCount = 0, RankingCount = 0, AwardCount = 0;
  // The row's counterpart of one GearData entry in the chart.
  std::string GearData;
  // Double, where the chart's averages are integers: 2.75 stays 2.75 in the table.
  double AvgBreakCount = 0, AvgInkAdvCount = 0, AvgInkDrillCount = 0, AvgTipsCount = 0, AvgIntegralCount = 0,
         AvgReceiveCount = 0, AvgRankingCount = 0, AvgAwardCount = 0;
  PLINDOR_FIELDS(IdiomLogItem, PLINDOR_KEY(Days, "days"), PLINDOR_KEY(Players, "players"),
                 PLINDOR_KEY(BreakCount, "breakCount"), PLINDOR_KEY(TipsCount, "tipsCount"),
                 PLINDOR_KEY(IntegralCount, "integralCount"), PLINDOR_KEY(ReceiveCount, "receiveCount"),
                 PLINDOR_KEY(InkAdvCount, "inkAdvCount"), PLINDOR_KEY(InkDrillCount, "inkDrillCount"),
                 PLINDOR_KEY(RankingCount, "rankingCount"), PLINDOR_KEY(AwardCount, "awardCount"),
                 PLINDOR_KEY(GearData, "gearData"), PLINDOR_KEY(AvgBreakCount, "avgBreakCount"),
                 PLINDOR_KEY(AvgInkAdvCount, "avgInkAdvCount"), PLINDOR_KEY(AvgInkDrillCount, "avgInkDrillCount"),
                 PLINDOR_KEY(AvgTipsCount, "avgTipsCount"), PLINDOR_KEY(AvgIntegralCount, "avgIntegralCount"),
                 PLINDOR_KEY(AvgReceiveCount, "avgReceiveCount"), PLINDOR_KEY(AvgRankingCount, "avgRankingCount"),
                 PLINDOR_KEY(AvgAwardCount, "avgAwardCount"))
};
PLINDOR_JSON(IdiomLogItem)

struct IdiomInfo {
  // Chart first, then table; both are filled independently, and an empty answer has null arrays in
  // "info" and null "rows".
  IdiomReportInfo Info;
  std::vector<IdiomLogItem> Rows;
  PLINDOR_FIELDS(IdiomInfo, PLINDOR_KEY(Info, "info"), PLINDOR_KEY(Rows, "rows", bind::kNullWhenEmpty))
};
PLINDOR_JSON(IdiomInfo)

struct ExpeditionReportInfo {
  std::vector<std::string> Days;
  // Players shares this declaration with the counters but is a series like the others, and it must
  // grow in step with Days.
  std::vector<std::int64_t> Players, BreakCount, SweepCount, StarsAdvCount, StarsDrillCount;
  // The chart's text series is "failData", while the row type carries "outputData". Neither type
  // has the other's key, so code that copies chart fields into rows by name has no match for this
  // one.
  std::vector<std::string> FailData;
  // Averages exist for the four counters and not for Players. As integers they drop any fraction.
  std::vector<std::int64_t> AvgBreakCount, AvgSweepCount, AvgStarsAdvCount, AvgStarsDrillCount;
  PLINDOR_FIELDS(ExpeditionReportInfo, PLINDOR_KEY(Days, "days", bind::kNullWhenEmpty),
                 PLINDOR_KEY(Players, "players", bind::kNullWhenEmpty),
                 PLINDOR_KEY(BreakCount, "breakCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(SweepCount, "sweepCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(StarsAdvCount, "starsAdvCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(StarsDrillCount, "starsDrillCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(FailData, "failData", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgBreakCount, "avgBreakCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgSweepCount, "avgSweepCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgStarsAdvCount, "avgStarsAdvCount", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgStarsDrillCount, "avgStarsDrillCount", bind::kNullWhenEmpty))
};
PLINDOR_JSON(ExpeditionReportInfo)

struct ExpeditionLogItem {
  std::string Days;
  // 64-bit in the rows as in the chart, so counters move between the two without narrowing.
  std::int64_t Players = 0, BreakCount = 0, SweepCount = 0, StarsAdvCount = 0, StarsDrillCount = 0;
  // Has no series in the chart; a reader who needs it must take it from "rows".
  std::string OutputData;
  // The fractional form of the four chart averages, starting at 0 so that a row without players
  // needs no special value.
  double AvgBreakCount = 0, AvgSweepCount = 0, AvgStarsAdvCount = 0, AvgStarsDrillCount = 0;
  PLINDOR_FIELDS(ExpeditionLogItem, PLINDOR_KEY(Days, "days"), PLINDOR_KEY(Players, "players"),
                 PLINDOR_KEY(BreakCount, "breakCount"), PLINDOR_KEY(SweepCount, "sweepCount"),
                 PLINDOR_KEY(StarsAdvCount, "starsAdvCount"), PLINDOR_KEY(StarsDrillCount, "starsDrillCount"),
                 PLINDOR_KEY(OutputData, "outputData"), PLINDOR_KEY(AvgBreakCount, "avgBreakCount"),
                 PLINDOR_KEY(AvgSweepCount, "avgSweepCount"), PLINDOR_KEY(AvgStarsAdvCount, "avgStarsAdvCount"),
                 PLINDOR_KEY(AvgStarsDrillCount, "avgStarsDrillCount"))
};
PLINDOR_JSON(ExpeditionLogItem)

struct ExpeditionInfo {
  // Embedded and not pointed to, so copying the answer copies all series and rows with it.
  ExpeditionReportInfo Info;
  std::vector<ExpeditionLogItem> Rows;
  PLINDOR_FIELDS(ExpeditionInfo, PLINDOR_KEY(Info, "info"), PLINDOR_KEY(Rows, "rows", bind::kNullWhenEmpty))
};
PLINDOR_JSON(ExpeditionInfo)

// One value of a ranked distribution (waves or seconds reached, match seconds) and its count.
struct GrandmasterWaves {
  // The value is 32-bit and its count 64-bit, so a total may outgrow the range of the value it
  // belongs to.
  std::int32_t Waves = 0;
  std::int64_t Total = 0;
  PLINDOR_FIELDS(GrandmasterWaves, PLINDOR_KEY(Waves, "waves"), PLINDOR_KEY(Total, "total"))
};
PLINDOR_JSON(GrandmasterWaves)

struct GrandmasterSeconds {
  // The same shape as the waves type, but the value goes out under "seconds", so the two cannot
  // stand in for each other in an answer.
  std::int32_t Seconds = 0;
  std::int64_t Total = 0;
  PLINDOR_FIELDS(GrandmasterSeconds, PLINDOR_KEY(Seconds, "seconds"), PLINDOR_KEY(Total, "total"))
};
PLINDOR_JSON(GrandmasterSeconds)

struct GrandmasterMatch {
  // 64-bit here, 32-bit in GrandmasterSeconds. The JSON number looks the same, but copying from
  // this type to that one narrows the value.
  std::int64_t Seconds = 0;
  std::int64_t Total = 0;
  PLINDOR_FIELDS(GrandmasterMatch, PLINDOR_KEY(Seconds, "seconds"), PLINDOR_KEY(Total, "total"))
};
PLINDOR_JSON(GrandmasterMatch)

struct GrandmasterDan {
  // The number travels together with DanName, so a reader can show a line without a lookup table
  // of its own.
  std::int32_t Id = 0;
  std::string DanName;
  std::int64_t Total = 0;
  PLINDOR_FIELDS(GrandmasterDan, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(DanName, "danName"), PLINDOR_KEY(Total, "total"))
};
PLINDOR_JSON(GrandmasterDan)

struct LimitGiftListItem {
  std::int32_t Id = 0;
  std::string Type;
  // Text, so even a numeric value is written as a quoted JSON string and a reader must convert it
  // before calculating.
  std::string Value;
  // Three separate totals with no ratio stored. Code that derives a rate from them has to handle a
  // divisor of 0, which is also the value each one starts with.
  std::int64_t AllTriggerCount = 0;
  std::int64_t ShowCount = 0;
  std::int64_t PayCount = 0;
  PLINDOR_FIELDS(LimitGiftListItem, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Type, "type"), PLINDOR_KEY(Value, "value"),
                 PLINDOR_KEY(AllTriggerCount, "allTriggerCount"), PLINDOR_KEY(ShowCount, "showCount"),
                 PLINDOR_KEY(PayCount, "payCount"))
};
PLINDOR_JSON(LimitGiftListItem)

struct GudongReportInfo {
  // Labels for the filled series. The average arrays stay empty, so they are no guide to the
  // number of days.
  std::vector<std::string> Days;
  // Seven series that must each gain one entry per day. For two days, Players {10, 12} and
  // SpeedUps {3, 0} mean 12 players and no speed-ups on the second.
  std::vector<std::int64_t> Players, Jinglis, AdJinglis, DiamondJinglis, AdDiamonds, RmbDiamonds, SpeedUps;
  // A text per day, with an empty string holding the place of a day that has none.
  std::vector<std::string> BoxDetails;
  std::vector<std::int64_t> IdentifyGoods, UpgradeGoods, ShowRevenues, Rankings, RankingBenifit;
  std::vector<std::string> ExchangeGoods;
  // The last filled series. GetGoods has no average beside it in the chart, though the row type
  // has AvgGetGoods.
  std::vector<std::int64_t> SellGoods, GetGoods;
  // Declared for the console and never filled: always null.
  std::vector<double> AvgJinglis, AvgAdJinglis, AvgDiamondJinglis, AvgRmbJinglis, AvgSpeedUps, AvgBoxDetails, AvgIdentifyGoods, AvgUpgradeGoods, AvgShowRevenues, AvgRankings, AvgRankingBenifit, AvgSellGoods;
  // The unfilled averages are listed on purpose of shape: their keys appear in the answer as null,
  // and dropping them here would make the keys vanish. The "Benifit" spelling is part of the key,
  // so correcting it changes what readers receive.
  PLINDOR_FIELDS(GudongReportInfo,
                 PLINDOR_KEY(Days, "days", bind::kNullWhenEmpty),
                 PLINDOR_KEY(Players, "players", bind::kNullWhenEmpty),
                 PLINDOR_KEY(Jinglis, "jinglis", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AdJinglis, "adJinglis", bind::kNullWhenEmpty),
                 PLINDOR_KEY(DiamondJinglis, "diamondJinglis", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AdDiamonds, "adDiamonds", bind::kNullWhenEmpty),
                 PLINDOR_KEY(RmbDiamonds, "rmbDiamonds", bind::kNullWhenEmpty),
                 PLINDOR_KEY(SpeedUps, "speedUps", bind::kNullWhenEmpty),
                 PLINDOR_KEY(BoxDetails, "boxDetails", bind::kNullWhenEmpty),
                 PLINDOR_KEY(IdentifyGoods, "identifyGoods", bind::kNullWhenEmpty),
                 PLINDOR_KEY(UpgradeGoods, "upgradeGoods", bind::kNullWhenEmpty),
                 PLINDOR_KEY(ShowRevenues, "showRevenues", bind::kNullWhenEmpty),
                 PLINDOR_KEY(Rankings, "rankings", bind::kNullWhenEmpty),
                 PLINDOR_KEY(RankingBenifit, "rankingBenifit", bind::kNullWhenEmpty),
                 PLINDOR_KEY(ExchangeGoods, "exchangeGoods", bind::kNullWhenEmpty),
                 PLINDOR_KEY(SellGoods, "sellGoods", bind::kNullWhenEmpty),
                 PLINDOR_KEY(GetGoods, "getGoods", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgJinglis, "avgJinglis", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgAdJinglis, "avgAdJinglis", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgDiamondJinglis, "avgDiamondJinglis", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgRmbJinglis, "avgRmbJinglis", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgSpeedUps, "avgSpeedUps", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgBoxDetails, "avgBoxDetails", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgIdentifyGoods, "avgIdentifyGoods", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgUpgradeGoods, "avgUpgradeGoods", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgShowRevenues, "avgShowRevenues", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgRankings, "avgRankings", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgRankingBenifit, "avgRankingBenifit", bind::kNullWhenEmpty),
                 PLINDOR_KEY(AvgSellGoods, "avgSellGoods", bind::kNullWhenEmpty))
};
PLINDOR_JSON(GudongReportInfo)

struct GudongLogItem {
  std::string Days;
  // Totals for one day, each with its own starting 0; none may rely on the initialiser of its
  // neighbour.
  std::int64_t Players = 0, Jinglis = 0, AdJinglis = 0, DiamondJinglis = 0, AdDiamonds = 0, RmbDiamonds = 0, SpeedUps = 0;
  std::string BoxDetails;
  std::int64_t IdentifyGoods = 0, UpgradeGoods = 0, ShowRevenues = 0, Rankings = 0, RankingBenifit = 0;
  std::string ExchangeGoods;
  std::int64_t SellGoods = 0, GetGoods = 0;
  // Detail text found in the rows only. The chart carries the GetGoods number but no matching text
  // series.
  std::string GetGoodsDetail;
  // These averages reach the reader through the rows, since the chart's are null. The sets also
  // differ: AvgAdDiamonds, AvgRmbDiamonds and AvgGetGoods exist only here, and AvgRmbJinglis only
  // in the chart.
  double AvgJinglis = 0, AvgAdJinglis = 0, AvgDiamondJinglis = 0, AvgAdDiamonds = 0, AvgRmbDiamonds = 0, AvgSpeedUps = 0, AvgIdentifyGoods = 0, AvgUpgradeGoods = 0, AvgShowRevenues = 0, AvgRankings = 0, AvgRankingBenifit = 0, AvgSellGoods = 0, AvgGetGoods = 0;
  // Written as 0 in a row, where the chart's array of the same name gives null. A reader should
  // not take that 0 for a measured average.
  double AvgBoxDetails = 0;  // never filled
  // One key per member, so a column added above stays out of the answer until it is listed here.
  PLINDOR_FIELDS(GudongLogItem,
                 PLINDOR_KEY(Days, "days"),
                 PLINDOR_KEY(Players, "players"),
                 PLINDOR_KEY(Jinglis, "jinglis"),
                 PLINDOR_KEY(AdJinglis, "adJinglis"),
                 PLINDOR_KEY(DiamondJinglis, "diamondJinglis"),
                 PLINDOR_KEY(AdDiamonds, "adDiamonds"),
                 PLINDOR_KEY(RmbDiamonds, "rmbDiamonds"),
                 PLINDOR_KEY(SpeedUps, "speedUps"),
                 PLINDOR_KEY(BoxDetails, "boxDetails"),
                 PLINDOR_KEY(IdentifyGoods, "identifyGoods"),
                 PLINDOR_KEY(UpgradeGoods, "upgradeGoods"),
                 PLINDOR_KEY(ShowRevenues, "showRevenues"),
                 PLINDOR_KEY(Rankings, "rankings"),
                 PLINDOR_KEY(RankingBenifit, "rankingBenifit"),
                 PLINDOR_KEY(ExchangeGoods, "exchangeGoods"),
                 PLINDOR_KEY(SellGoods, "sellGoods"),
                 PLINDOR_KEY(GetGoods, "getGoods"),
                 PLINDOR_KEY(GetGoodsDetail, "getGoodsDetail"),
                 PLINDOR_KEY(AvgJinglis, "avgJinglis"),
                 PLINDOR_KEY(AvgAdJinglis, "avgAdJinglis"),
                 PLINDOR_KEY(AvgDiamondJinglis, "avgDiamondJinglis"),
                 PLINDOR_KEY(AvgAdDiamonds, "avgAdDiamonds"),
                 PLINDOR_KEY(AvgRmbDiamonds, "avgRmbDiamonds"),
                 PLINDOR_KEY(AvgSpeedUps, "avgSpeedUps"),
                 PLINDOR_KEY(AvgIdentifyGoods, "avgIdentifyGoods"),
                 PLINDOR_KEY(AvgUpgradeGoods, "avgUpgradeGoods"),
                 PLINDOR_KEY(AvgShowRevenues, "avgShowRevenues"),
                 PLINDOR_KEY(AvgRankings, "avgRankings"),
                 PLINDOR_KEY(AvgRankingBenifit, "avgRankingBenifit"),
                 PLINDOR_KEY(AvgSellGoods, "avgSellGoods"),
                 PLINDOR_KEY(AvgGetGoods, "avgGetGoods"),
                 PLINDOR_KEY(AvgBoxDetails, "avgBoxDetails"))
};
PLINDOR_JSON(GudongLogItem)

struct GudongInfo {
  // Gives a reader both views: counters from either, averages from the rows alone.
  GudongReportInfo Info;
  std::vector<GudongLogItem> Rows;
  // Without data "info" is still an object, but "rows" is null, so the two need different checks.
  PLINDOR_FIELDS(GudongInfo, PLINDOR_KEY(Info, "info"), PLINDOR_KEY(Rows, "rows", bind::kNullWhenEmpty))
};
PLINDOR_JSON(GudongInfo)

}  // namespace plindor::forms
