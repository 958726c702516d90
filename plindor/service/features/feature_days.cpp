#include "plindor/service/features/feature_days.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/report_day_duel.hpp"
#include "plindor/schema/model/report_day_expedition.hpp"
#include "plindor/schema/model/report_day_gudong.hpp"
#include "plindor/schema/model/report_day_idiom.hpp"
#include "plindor/schema/model/report_level_output.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/report_read.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/utility/date.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace plindor::service {

using model::ReportDayDuel;
using model::ReportDayExpedition;
using model::ReportDayIdiom;
using model::ReportLevelOutput;

const sLevelOutput LevelOutput;
const sFeatureDays FeatureDays;

std::int64_t Hundredths(std::int64_t counter, std::int64_t players) { return counter * 100 / (players < 2 ? 1 : players); }

std::string DuelRate(std::int64_t adjustments, std::int64_t duels) {
  if (duels == 0) return "0.00%";
  return fmt::format("{:.2f}%", static_cast<double>(adjustments) / static_cast<double>(duels) * 100);
}

namespace {

double AsRowAverage(std::int64_t hundredths) { return static_cast<double>(hundredths) / 100; }

// The average of `sum` over `players`: in hundredths onto a chart's list, as a decimal to its row.
void PutAverage(std::int64_t sum, std::int64_t players, std::vector<std::int64_t>& list, double& row_avg) {
  list.push_back(Hundredths(sum, players));
  row_avg = AsRowAverage(list.back());
}

// A JSON list of {<id>: n, <count>: n} entries merged by id (the idiom gears, the expedition
// floors), kept in the order the ids first appeared.
class CountList {
 public:
  CountList(const char* id, const char* count) : id_(id), count_(count) {}

  Result<void> Add(std::string_view text) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(text, ec);
    if (ec) return Fail(ec.message());
    if (v.is_null()) return {};
    if (!v.is_array()) return Fail(fmt::format("not a list of {} entries", id_));
    for (const boost::json::value& e : v.as_array()) {
      const boost::json::object* o = e.if_object();
      if (!o) return Fail(fmt::format("not a list of {} entries", id_));
      std::int64_t id = 0, count = 0;
      for (auto [key, out] : {std::pair{id_, &id}, std::pair{count_, &count}}) {
        const boost::json::value* f = o->if_contains(key);
        if (!f || f->is_null()) continue;
        boost::system::error_code nec;
        auto n = f->to_number<std::int64_t>(nec);
        if (nec) return Fail(fmt::format("{} is not an integer", key));
        *out = n;
      }
      auto [it, fresh] = index_.try_emplace(id, entries_.size());
      if (fresh) entries_.push_back({id, count});
      else entries_[it->second].second += count;
    }
    return {};
  }
  // "null" for no entry.
  std::string Text() const {
    if (entries_.empty()) return "null";
    boost::json::array out;
    for (const auto& [id, count] : entries_) out.push_back(boost::json::object{{id_, id}, {count_, count}});
    return boost::json::serialize(out);
  }

 private:
  const char* id_;
  const char* count_;
  std::vector<std::pair<std::int64_t, std::int64_t>> entries_;
  std::map<std::int64_t, std::size_t> index_;
};

CountList Gears() { return CountList("GearId", "Count"); }
CountList Floors() { return CountList("floor", "count"); }

// Integer-keyed counts as a JSON object with the keys in text order ("10" before "2").
std::string TextOrdered(const IntCounts& counts) {
  std::map<std::string, std::int64_t> by_text;
  for (const auto& [key, count] : counts) by_text.emplace(std::to_string(key), count);
  boost::json::object out;
  for (const auto& [key, count] : by_text) out[key] = count;
  return boost::json::serialize(out);
}

// A month of report rows read, put in the order the merges need (newest date first, a date's
// rows by id) and made into the answer by `build`. Sorted here rather than by the server, whose
// sort of rows with text columns reads every row a second time; operators asking for the same
// days at once share the read and the merging.
template <class Answer, class Row, class Build>
Result<Answer> SharedDays(std::string_view what, const orm::Do<Row>& rows, Build build) {
  return SharedRead<Answer>(what, rows.UnderlyingDB(), [&](const orm::DB& s) -> Result<Answer> {
    std::vector<Row> found;
    if (auto r = s.Scan(found); !r) return std::unexpected(r.error());
    std::sort(found.begin(), found.end(), [](const Row& a, const Row& b) {
      if (a.Date != b.Date) return a.Date > b.Date;
      return a.ID < b.ID;
    });
    return build(found);
  });
}

// The rows merged into one entry per date, in the order the dates first appear. `merge(day, row,
// fresh)` adds a row to its entry; `fresh`: the row has just made the entry from its own columns.
template <class Day, class Row, class Merge>
Result<std::vector<Day>> ByDate(const std::vector<Row>& rows, Merge merge) {
  std::vector<Day> days;
  std::map<std::string, std::size_t, std::less<>> by_date;
  for (const Row& r : rows) {
    auto [it, fresh] = by_date.try_emplace(r.Date, days.size());
    if (fresh) days.push_back({r});
    if (auto merged = merge(days[it->second], r, fresh); !merged) return std::unexpected(merged.error());
  }
  return days;
}

}  // namespace

Result<forms::LevelOutputInfo> sLevelOutput::QueryLog(const forms::LevelOutputReq& req) const {
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportLevelOutput();
  orm::Do<ReportLevelOutput> rows = t.Where(t.Level.Gte(std::int64_t{req.StartLevel}), t.Level.Lt(std::int64_t{req.EndLevel}));
  rows = Channel.Filter(req.ChannelId).Apply(rows, t.ChannelID);
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  auto lines = GroupedSums<ReportLevelOutput>(rows, t.Level, {t.Coin, t.Diamond}).Order(t.Level, Direction::Descending).Find();
  if (!lines) return std::unexpected(lines.error());
  forms::LevelOutputInfo out;
  for (const ReportLevelOutput& r : *lines) {
    out.Info.Level.push_back(r.Level);
    out.Info.Coin.push_back(r.Coin);
    out.Info.Diamond.push_back(r.Diamond);
    out.Rows.push_back({r.Level, r.Coin, r.Diamond});
  }
  return out;
}

void sFeatureDays::DefaultRange(forms::DayRangePageReq& req) const {
  if (req.Day.empty()) req.Day = utility::Format(FromSystemClock(now_()) - std::chrono::hours(24));
  if (req.EndDay.empty()) req.EndDay = utility::Format(FromSystemClock(now_()));
}

Result<forms::DuelInfo> sFeatureDays::QueryDuelLog(forms::DuelReportReq req) const {
  DefaultRange(req);
  auto t = query::Use(config::DB()).ReportDayDuel();
  orm::Do<ReportDayDuel> rows = t.Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay));
  rows = Channel.Filter(req.ChannelId).Apply(rows, t.ChannelID);
  if (req.ServerId > 0) rows = rows.Where(t.ServerID.Eq(req.ServerId));
  auto days = GroupedSums<ReportDayDuel>(rows, t.Date,
                                         {t.PlayerCount, t.RefreshCount, t.DuelCount, t.DuelFreeCount,
                                          t.DuelBattleCount, t.DuelRevengeCount, t.BattleAdvCount, t.BattleDrillCount,
                                          t.AdjustmentCount, t.RevengeCount, t.RankingCount, t.AwardCount})
                  .Order(t.Date, Direction::Descending)
                  .Find();
  if (!days) return std::unexpected(days.error());
  forms::DuelInfo out;
  auto& info = out.Info;
  for (const ReportDayDuel& r : *days) {
    forms::DuelLogItem row{.Days = WithoutMidnightSuffix(r.Date),
                           .Players = r.PlayerCount < 2 ? 1 : r.PlayerCount,
                           .RefreshCount = r.RefreshCount,
                           .DuelCount = r.DuelCount,
                           .DuelFreeCount = r.DuelFreeCount,
                           .DuelBattleCount = r.DuelBattleCount,
                           .DuelRevengeCount = r.DuelRevengeCount,
                           .BattleAdvCount = r.BattleAdvCount,
                           .BattleDrillCount = r.BattleDrillCount,
                           .AdjustmentCount = r.AdjustmentCount,
                           .RevengeCount = r.RevengeCount,
                           .RankingCount = r.RankingCount,
                           .AwardCount = r.AwardCount,
                           .AdjustDuel = DuelRate(r.AdjustmentCount, r.DuelCount)};
    info.Days.push_back(row.Days);
    info.Players.push_back(row.Players);
    info.AdjustDuel.push_back(row.AdjustDuel);
    // Each sum goes to its list, its average in hundredths to "info" and as a decimal to the row.
    auto put = [&](std::int64_t sum, std::vector<std::int64_t>& list, std::vector<std::int64_t>& avg, double& row_avg) {
      list.push_back(sum);
      PutAverage(sum, row.Players, avg, row_avg);
    };
    put(r.RefreshCount, info.RefreshCount, info.AvgRefreshCount, row.AvgRefreshCount);
    put(r.DuelCount, info.DuelCount, info.AvgDuelCount, row.AvgDuelCount);
    put(r.DuelFreeCount, info.DuelFreeCount, info.AvgDuelFreeCount, row.AvgDuelFreeCount);
    put(r.DuelBattleCount, info.DuelBattleCount, info.AvgDuelBattleCount, row.AvgDuelBattleCount);
    put(r.DuelRevengeCount, info.DuelRevengeCount, info.AvgDuelRevengeCount, row.AvgDuelRevengeCount);
    put(r.BattleAdvCount, info.BattleAdvCount, info.AvgBattleAdvCount, row.AvgBattleAdvCount);
    put(r.BattleDrillCount, info.BattleDrillCount, info.AvgBattleDrillCount, row.AvgBattleDrillCount);
    put(r.AdjustmentCount, info.AdjustmentCount, info.AvgAdjustmentCount, row.AvgAdjustmentCount);
    put(r.RevengeCount, info.RevengeCount, info.AvgRevengeCount, row.AvgRevengeCount);
    put(r.RankingCount, info.RankingCount, info.AvgRankingCount, row.AvgRankingCount);
    put(r.AwardCount, info.AwardCount, info.AvgAwardCount, row.AvgAwardCount);
    out.Rows.push_back(std::move(row));
  }
  return out;
}

Result<forms::IdiomInfo> sFeatureDays::QueryIdiomLog(forms::IdiomReportReq req) const {
  DefaultRange(req);
  auto t = query::Use(config::DB()).ReportDayIdiom();
  orm::Do<ReportDayIdiom> rows = t.Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay));
  rows = Channel.Filter(req.ChannelId).Apply(rows, t.ChannelID);
  if (req.ServerId > 0) {
    auto server = ServerOf(req.ServerId);
    if (!server) return std::unexpected(server.error());
    rows = rows.Where(t.ServerID.Eq(*server));
  }
  auto merge = [](const std::vector<ReportDayIdiom>& found) -> Result<forms::IdiomInfo> {
    struct Day {
      ReportDayIdiom sums;
      CountList gears = Gears();
    };
    auto days = ByDate<Day>(found, [](Day& day, const ReportDayIdiom& r, bool fresh) -> Result<void> {
      if (!fresh) {
        ReportDayIdiom& d = day.sums;
        d.PlayerCount += r.PlayerCount;
        d.BreakCount += r.BreakCount;
        d.TipsCount += r.TipsCount;
        d.IntegralCount += r.IntegralCount;
        d.ReceiveCount += r.ReceiveCount;
        d.InkAdvCount += r.InkAdvCount;
        d.InkDrillCount += r.InkDrillCount;
        d.RankingCount += r.RankingCount;
        d.AwardCount += r.AwardCount;
      }
      if (r.GearData.empty()) return {};
      auto added = day.gears.Add(r.GearData);
      if (!added) {
        if (fresh) log::Warn("GearData2 Unmarshal err :{}", added.error().message);
        else log::Warn("GearData Unmarshal err :{}", added.error().message);
      }
      return added;
    });
    if (!days) return std::unexpected(days.error());

    forms::IdiomInfo out;
    auto& info = out.Info;
    for (const Day& day : *days) {
      const ReportDayIdiom& r = day.sums;
      forms::IdiomLogItem row{.Days = WithoutMidnightSuffix(r.Date),
                              .Players = r.PlayerCount < 2 ? 1 : r.PlayerCount,
                              .BreakCount = r.BreakCount,
                              .TipsCount = r.TipsCount,
                              .IntegralCount = r.IntegralCount,
                              .ReceiveCount = r.ReceiveCount,
                              .InkAdvCount = r.InkAdvCount,
                              .InkDrillCount = r.InkDrillCount,
                              .RankingCount = r.RankingCount,
                              .AwardCount = r.AwardCount,
                              .GearData = day.gears.Text()};
      info.Days.push_back(row.Days);
      info.Players.push_back(row.Players);
      info.GearData.push_back(row.GearData);
      info.BreakCount.push_back(r.BreakCount);
      info.TipsCount.push_back(r.TipsCount);
      info.IntegralCount.push_back(r.IntegralCount);
      info.ReceiveCount.push_back(r.ReceiveCount);
      info.InkAdvCount.push_back(r.InkAdvCount);
      info.InkDrillCount.push_back(r.InkDrillCount);
      info.RankingCount.push_back(r.RankingCount);
      info.AwardCount.push_back(r.AwardCount);
      auto avg = [&](std::int64_t sum, std::vector<std::int64_t>& list, double& row_avg) {
        PutAverage(sum, row.Players, list, row_avg);
      };
      avg(r.BreakCount, info.AvgBreakCount, row.AvgBreakCount);
      avg(r.InkAdvCount, info.AvgInkAdvCount, row.AvgInkAdvCount);
      avg(r.InkDrillCount, info.AvgInkDrillCount, row.AvgInkDrillCount);
      avg(r.TipsCount, info.AvgTipsCount, row.AvgTipsCount);
      avg(r.IntegralCount, info.AvgIntegralCount, row.AvgIntegralCount);
      avg(r.ReceiveCount, info.AvgReceiveCount, row.AvgReceiveCount);
      avg(r.RankingCount, info.AvgRankingCount, row.AvgRankingCount);
      avg(r.AwardCount, info.AvgAwardCount, row.AvgAwardCount);
      out.Rows.push_back(std::move(row));
    }
    return out;
  };
  return SharedDays<forms::IdiomInfo>("idiom days", rows, merge);
}

}  // namespace plindor::service

namespace plindor::service {

namespace {

orm::Do<ReportDayExpedition> ExpeditionRows(std::string_view channel, std::int64_t server) {
  auto t = query::Use(config::DB()).ReportDayExpedition();
  orm::Do<ReportDayExpedition> rows = Channel.Filter(channel).Apply(orm::Do<ReportDayExpedition>(t), t.ChannelID);
  if (server > 0) rows = rows.Where(t.ServerID.Eq(server));
  return rows;
}

}  // namespace

Result<forms::ExpeditionInfo> sFeatureDays::QueryExpeditionLog(forms::ExpeditionReportReq req) const {
  DefaultRange(req);
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayExpedition();
  auto merge = [](const std::vector<ReportDayExpedition>& found) -> Result<forms::ExpeditionInfo> {
    struct Day {
      ReportDayExpedition sums;
      CountList fails = Floors();
      IntCounts output;
    };
    auto days = ByDate<Day>(found, [](Day& day, const ReportDayExpedition& r, bool fresh) -> Result<void> {
      if (!fresh) {
        ReportDayExpedition& d = day.sums;
        d.PlayerCount += r.PlayerCount;
        d.BreakCount += r.BreakCount;
        d.SweepCount += r.SweepCount;
        d.StarsAdvCount += r.StarsAdvCount;
        d.StarsDrillCount += r.StarsDrillCount;
      }
      if (!r.FailData.empty()) {
        if (auto added = day.fails.Add(r.FailData); !added) {
          if (fresh) log::Warn("FailData2 Unmarshal err :{}", added.error().message);
          else log::Warn("FailData Unmarshal err :{}", added.error().message);
          return added;
        }
      }
      if (!r.OutputData.empty()) {
        if (auto added = AddCounts(r.OutputData, day.output); !added) {
          if (fresh) log::Warn("OutputData2 Unmarshal err :{}", added.error().message);
          else log::Warn("OutputData Unmarshal err :{}", added.error().message);
          return added;
        }
      }
      return {};
    });
    if (!days) return std::unexpected(days.error());

    forms::ExpeditionInfo out;
    auto& info = out.Info;
    for (const Day& day : *days) {
      const ReportDayExpedition& r = day.sums;
      forms::ExpeditionLogItem row{.Days = WithoutMidnightSuffix(r.Date),
                                   .Players = r.PlayerCount < 2 ? 1 : r.PlayerCount,
                                   .BreakCount = r.BreakCount,
                                   .SweepCount = r.SweepCount,
                                   .StarsAdvCount = r.StarsAdvCount,
                                   .StarsDrillCount = r.StarsDrillCount,
                                   .OutputData = TextOrdered(day.output)};
      info.Days.push_back(row.Days);
      info.Players.push_back(row.Players);
      info.BreakCount.push_back(r.BreakCount);
      info.SweepCount.push_back(r.SweepCount);
      info.StarsAdvCount.push_back(r.StarsAdvCount);
      info.StarsDrillCount.push_back(r.StarsDrillCount);
      info.FailData.push_back(day.fails.Text());
      auto avg = [&](std::int64_t sum, std::vector<std::int64_t>& list, double& row_avg) {
        PutAverage(sum, row.Players, list, row_avg);
      };
      avg(r.BreakCount, info.AvgBreakCount, row.AvgBreakCount);
      avg(r.SweepCount, info.AvgSweepCount, row.AvgSweepCount);
      avg(r.StarsAdvCount, info.AvgStarsAdvCount, row.AvgStarsAdvCount);
      avg(r.StarsDrillCount, info.AvgStarsDrillCount, row.AvgStarsDrillCount);
      out.Rows.push_back(std::move(row));
    }
    return out;
  };
  return SharedDays<forms::ExpeditionInfo>(
      "expedition days", ExpeditionRows(req.ChannelId, *server).Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay)), merge);
}

Result<model::ReportDayExpedition> sFeatureDays::QueryExpeditionFloor(forms::ExpeditionFloorReq req) const {
  if (req.Day.empty()) req.Day = utility::Format(FromSystemClock(now_()) - std::chrono::hours(24));
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayExpedition();
  auto found = ExpeditionRows(req.ChannelId, *server).Where(t.Date.Eq(req.Day)).Find();
  if (!found) return std::unexpected(found.error());
  CountList fails = Floors();
  for (const ReportDayExpedition& r : *found) {
    if (r.FailData.empty()) continue;
    if (auto added = fails.Add(r.FailData); !added) {
      log::Warn("FailData2 Unmarshal err :{}", added.error().message);
      return std::unexpected(added.error());
    }
  }
  // The first row as stored, with the failures of every row.
  ReportDayExpedition out = found->empty() ? ReportDayExpedition{} : found->front();
  out.FailData = fails.Text();
  return out;
}

}  // namespace plindor::service

namespace plindor::service {

namespace {

// A detail map of one date: none until a row carries one.
using Detail = std::optional<TextCounts>;

Result<void> AddDetail(std::string_view text, Detail& into) {
  if (text.empty() || text == "null") return {};
  if (!into) into.emplace();
  return AddCounts(text, *into);
}

std::string DetailText(const Detail& d) {
  if (!d) return "null";
  boost::json::object out;
  for (const auto& [key, count] : *d) out[key] = count;
  return boost::json::serialize(out);
}

// The row form of a detail map: "Event" and then every double quote removed.
std::string Stripped(std::string text) {
  for (std::size_t at; (at = text.find("Event")) != std::string::npos;) text.erase(at, 5);
  std::erase(text, '"');
  return text;
}

}  // namespace

Result<forms::GudongInfo> sFeatureDays::QueryGudongLog(forms::GoodsReportReq req) const {
  if (req.Day.empty()) req.Day = utility::Format(FromSystemClock(now_()) - std::chrono::hours(24));
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayGudong();
  orm::Do<model::ReportDayGudong> rows = t.Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay));
  rows = Channel.Filter(req.ChannelId).Apply(rows, t.ChannelID);
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  auto merge = [](const std::vector<model::ReportDayGudong>& found) -> Result<forms::GudongInfo> {
    struct Day {
      model::ReportDayGudong sums;
      Detail exchange, boxes, got;
    };
    auto days = ByDate<Day>(found, [](Day& day, const model::ReportDayGudong& r, bool fresh) -> Result<void> {
      if (!fresh) {
        model::ReportDayGudong& d = day.sums;
        for (auto [to, from] : {std::pair{&d.PlayerCount, r.PlayerCount}, {&d.JingliCount, r.JingliCount},
                                {&d.AdJingli, r.AdJingli}, {&d.DiamondJingli, r.DiamondJingli},
                                {&d.AdDiamond, r.AdDiamond}, {&d.RmbDiamond, r.RmbDiamond},
                                {&d.SpeedUpBox, r.SpeedUpBox}, {&d.IdentifyGoods, r.IdentifyGoods},
                                {&d.UpgradeGoods, r.UpgradeGoods}, {&d.ShowRevenue, r.ShowRevenue},
                                {&d.Ranking, r.Ranking}, {&d.RankingBenifit, r.RankingBenifit},
                                {&d.SellGoods, r.SellGoods}, {&d.GetGoods, r.GetGoods}}) {
          *to += from;
        }
      }
      if (auto added = AddDetail(r.ExchangeGoods, day.exchange); !added) {
        if (fresh) log::Warn("ExchangeGoods Unmarshal err2 :{}", added.error().message);
        else log::Error("ExchangeGoods Unmarshal err :{}", added.error().message);
        return added;
      }
      if (auto added = AddDetail(r.SpeedUpBoxDetail, day.boxes); !added) {
        log::Warn("SpeedUpBoxDetail Unmarshal err :{}", added.error().message);
        return added;
      }
      if (auto added = AddDetail(r.GetGoodsDetail, day.got); !added) {
        log::Warn("GetGoodsDetail Unmarshal err :{}", added.error().message);
        return added;
      }
      return {};
    });
    if (!days) return std::unexpected(days.error());

    forms::GudongInfo out;
    auto& info = out.Info;
    for (const Day& day : *days) {
      const model::ReportDayGudong& r = day.sums;
      const std::int64_t players = r.PlayerCount < 2 ? 1 : r.PlayerCount;
      auto avg = [&](std::int64_t counter) { return AsRowAverage(Hundredths(counter, players)); };
      std::string boxes = DetailText(day.boxes), exchange = DetailText(day.exchange);
      info.Days.push_back(WithoutMidnightSuffix(r.Date));
      info.Players.push_back(r.PlayerCount);
      info.Jinglis.push_back(r.JingliCount);
      info.AdJinglis.push_back(r.AdJingli);
      info.DiamondJinglis.push_back(r.DiamondJingli);
      info.AdDiamonds.push_back(r.AdDiamond);
      info.RmbDiamonds.push_back(r.RmbDiamond);
      info.SpeedUps.push_back(r.SpeedUpBox);
      info.BoxDetails.push_back(boxes);
      info.IdentifyGoods.push_back(r.IdentifyGoods);
      info.UpgradeGoods.push_back(r.UpgradeGoods);
      info.ShowRevenues.push_back(r.ShowRevenue);
      info.Rankings.push_back(r.Ranking);
      info.RankingBenifit.push_back(r.RankingBenifit);
      info.ExchangeGoods.push_back(exchange);
      info.SellGoods.push_back(r.SellGoods);
      info.GetGoods.push_back(r.GetGoods);
      out.Rows.push_back({.Days = info.Days.back(),
                          .Players = r.PlayerCount,
                          .Jinglis = r.JingliCount,
                          .AdJinglis = r.AdJingli,
                          .DiamondJinglis = r.DiamondJingli,
                          .AdDiamonds = r.AdDiamond,
                          .RmbDiamonds = r.RmbDiamond,
                          .SpeedUps = r.SpeedUpBox,
                          .BoxDetails = boxes,
                          .IdentifyGoods = r.IdentifyGoods,
                          .UpgradeGoods = r.UpgradeGoods,
                          .ShowRevenues = r.ShowRevenue,
                          .Rankings = r.Ranking,
                          .RankingBenifit = r.RankingBenifit,
                          .ExchangeGoods = Stripped(exchange),
                          .SellGoods = r.SellGoods,
                          .GetGoods = r.GetGoods,
                          .GetGoodsDetail = Stripped(DetailText(day.got)),
                          .AvgJinglis = avg(r.JingliCount),
                          .AvgAdJinglis = avg(r.AdJingli),
                          .AvgDiamondJinglis = avg(r.DiamondJingli),
                          .AvgAdDiamonds = avg(r.AdDiamond),
                          .AvgRmbDiamonds = avg(r.RmbDiamond),
                          .AvgSpeedUps = avg(r.SpeedUpBox),
                          .AvgIdentifyGoods = avg(r.IdentifyGoods),
                          .AvgUpgradeGoods = avg(r.UpgradeGoods),
                          .AvgShowRevenues = avg(r.ShowRevenue),
                          .AvgRankings = avg(r.Ranking),
                          .AvgRankingBenifit = avg(r.RankingBenifit),
                          .AvgSellGoods = avg(r.SellGoods),
                          .AvgGetGoods = avg(r.GetGoods)});
    }
    return out;
  };
  return SharedDays<forms::GudongInfo>("antique days", rows, merge);
}

}  // namespace plindor::service
