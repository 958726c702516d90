/*
 * Builds the level output, duel, idiom, expedition and gudong reports from their report tables.
 * Level output and duels are summed by the database through GroupedSums. The other day reports
 * carry JSON columns, so their rows are read whole by SharedDays, sorted, and folded into one
 * entry per date by ByDate, with the JSON merged alongside. These reports fill parallel lists in
 * Info and matching Rows in the same order. DayAverages computes the averages and holds back its
 * first error, so its status has to be checked before a row is accepted.
 */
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
#include "plindor/service/core/checked_sum.hpp"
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
#include <optional>

namespace plindor::service {

using model::ReportDayDuel;
using model::ReportDayExpedition;
using model::ReportDayIdiom;
using model::ReportLevelOutput;

const sLevelOutput LevelOutput;
const sFeatureDays FeatureDays;

// Zero duels are caught first, as the division would otherwise give inf or nan. 3 adjustments in 8
// duels give "37.50%"; the value is not capped, so 3 in 2 give "150.00%".
std::string DuelRate(std::int64_t adjustments, std::int64_t duels) {
  if (duels == 0) return "0.00%";
  return fmt::format("{:.2f}%", static_cast<double>(adjustments) / static_cast<double>(duels) * 100);
}

namespace {

// The per-player averages of one date, in hundredths for the charts and as decimals for the rows;
// the first that does not fit is kept as the date's error.
class DayAverages {
 public:
  // The date is kept as a view, so the string passed in must outlive this object and stay
  // unchanged while averages are computed. Callers pass a player count of at least 1.
  DayAverages(std::int64_t players, std::string_view date) : players_(players), date_(date) {}

  // For rows whose average has no chart list. A sum of 7 over 2 players is 350 hundredths and
  // comes back as 3.5.
  double Row(std::int64_t sum, const char* what) { return static_cast<double>(Of(sum, what)) / 100; }
  // The row value is derived from the number just pushed, so chart and row cannot disagree. An
  // average that fails still pushes a 0.
  void Put(std::int64_t sum, std::vector<std::int64_t>& list, double& row_avg, const char* what) {
    list.push_back(Of(sum, what));
    row_avg = static_cast<double>(list.back()) / 100;
  }
  const Result<void>& status() const { return status_; }

 private:
  std::int64_t Of(std::int64_t sum, const char* what) {
    auto avg = Hundredths(sum, players_, fmt::format("{} on {}", what, date_));
    // A failure is stored only while the status is still good, so the first one survives later
    // ones. The 0 returned in its place lets the caller finish filling the row and test status()
    // once; that 0 must not reach an answer.
    if (!avg && status_) status_ = std::unexpected(avg.error());
    return avg.value_or(0);
  }

  std::int64_t players_;
  std::string_view date_;
  Result<void> status_;
};

// A JSON list of {<id>: n, <count>: n} entries merged by id (the idiom gears, the expedition
// floors), kept in the order the ids first appeared.
class CountList {
 public:
  CountList(const char* id, const char* count) : id_(id), count_(count) {}

  // Can be called once per stored text, each call adding to what is already held. Entries before a
  // bad one stay added when it fails, so after an error the list must be discarded, as its callers
  // do. Empty text is not valid JSON and would fail, hence their checks for it; the text null adds
  // nothing.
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
      // Reads both fields by the same rule: a missing or null one counts as 0, so an entry without
      // an id is merged under id 0.
      for (auto [key, out] : {std::pair{id_, &id}, std::pair{count_, &count}}) {
        const boost::json::value* f = o->if_contains(key);
        if (!f || f->is_null()) continue;
        boost::system::error_code nec;
        // The conversion must be exact: 3.0 is accepted as 3, while 2.5 or a quoted number is an
        // error.
        auto n = f->to_number<std::int64_t>(nec);
        if (nec) return Fail(fmt::format("{} is not an integer", key));
        *out = n;
      }
      // The index stored for a new id is the position its entry is about to take, so the push must
      // follow directly. Adding floor 3 with 2, floor 5 with 1 and then floor 3 with 4 leaves (3,
      // 6), (5, 1).
      auto [it, fresh] = index_.try_emplace(id, entries_.size());
      if (fresh) entries_.push_back({id, count});
      else if (auto added = AddChecked(entries_[it->second].second, count, "{} {}", id_, id); !added) return added;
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
  // Holds the order of first appearance, which Text() writes out; index_ maps an id to its
  // position here. The two grow together and nothing is removed, so the positions stay valid.
  std::vector<std::pair<std::int64_t, std::int64_t>> entries_;
  std::map<std::int64_t, std::size_t> index_;
};

// The names given here are both the keys looked up in the stored text and the keys written back.
// The two lists differ in case, and the lookup is case-sensitive.
CountList Gears() { return CountList("GearId", "Count"); }
CountList Floors() { return CountList("floor", "count"); }

// Integer-keyed counts as a JSON object with the keys in text order ("10" before "2").
std::string TextOrdered(const IntCounts& counts) {
  // Going through a map with text keys does the ordering, and the JSON object keeps the order of
  // insertion. Counts {2: 5, 10: 1} come out as {"10":1,"2":5}.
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
    // Dates are compared as text, newest first. The id decides within a date, which fixes the row
    // that opens its entry and thereby the order in which merged ids first appear, whatever order
    // the server returned.
    std::sort(found.begin(), found.end(), [](const Row& a, const Row& b) {
      if (a.Date != b.Date) return a.Date > b.Date;
      return a.ID < b.ID;
    });
    // Runs on an empty vector too when nothing matched, and then yields an answer with empty
    // lists.
    return build(found);
  });
}

// The rows merged into one entry per date, in the order the dates first appear. `merge(day, row,
// fresh)` adds a row to its entry; `fresh`: the row has just made the entry from its own columns.
template <class Day, class Row, class Merge>
Result<std::vector<Day>> ByDate(const std::vector<Row>& rows, Merge merge) {
  std::vector<Day> days;
  // Holds positions and not pointers, because a growing vector may move its entries.
  std::map<std::string, std::size_t, std::less<>> by_date;
  for (const Row& r : rows) {
    // days.size() is the place the new entry will take. With dates B, A, B the first two open
    // entries 0 and 1, and the third is merged into entry 0.
    auto [it, fresh] = by_date.try_emplace(r.Date, days.size());
    // Aggregate initialisation copies the row into the first member of Day, so that member must be
    // the row type; the others start from their defaults.
    if (fresh) days.push_back({r});
    // Called for the opening row as well: its plain columns are already in place, but its JSON
    // columns still have to be merged. A failure drops all dates gathered so far.
    if (auto merged = merge(days[it->second], r, fresh); !merged) return std::unexpected(merged.error());
  }
  return days;
}

}  // namespace

Result<forms::LevelOutputInfo> sLevelOutput::QueryLog(const forms::LevelOutputReq& req) const {
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportLevelOutput();
  // The level range is half open: StartLevel 10 and EndLevel 20 select levels 10 to 19.
  orm::Do<ReportLevelOutput> rows = t.Where(t.Level.Gte(std::int64_t{req.StartLevel}), t.Level.Lt(std::int64_t{req.EndLevel}));
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  rows = channel->Apply(rows, t.ChannelID);
  // A server number of 0 or less adds no condition, so the sums then span the servers.
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  auto lines = GroupedSums<ReportLevelOutput>(rows, t.Level, {t.Coin, t.Diamond}).Order(t.Level, Direction::Descending).Find();
  if (!lines) return std::unexpected(lines.error());
  forms::LevelOutputInfo out;
  // One pass fills the three chart lists and the rows, so position i means the same level in each
  // of them, highest level first.
  for (const ReportLevelOutput& r : *lines) {
    out.Info.Level.push_back(r.Level);
    out.Info.Coin.push_back(r.Coin);
    out.Info.Diamond.push_back(r.Diamond);
    out.Rows.push_back({r.Level, r.Coin, r.Diamond});
  }
  return out;
}

// Fills in only the ends that are empty: 24 hours before now for the start, now for the end. The
// queries treat the end as exclusive, so a range that should include a given date needs a later
// EndDay.
void sFeatureDays::DefaultRange(forms::DayRangePageReq& req) const {
  if (req.Day.empty()) req.Day = utility::Format(FromSystemClock(now_()) - std::chrono::hours(24));
  if (req.EndDay.empty()) req.EndDay = utility::Format(FromSystemClock(now_()));
}

// The request is taken by value because DefaultRange writes into it; the caller's copy keeps its
// empty days.
Result<forms::DuelInfo> sFeatureDays::QueryDuelLog(forms::DuelReportReq req) const {
  DefaultRange(req);
  auto t = query::Use(config::DB()).ReportDayDuel();
  orm::Do<ReportDayDuel> rows = t.Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay));
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  rows = channel->Apply(rows, t.ChannelID);
  if (req.ServerId > 0) rows = rows.Where(t.ServerID.Eq(req.ServerId));
  // The database returns one summed row per date, newest first, so no merging follows. A column
  // missing from this list would not be summed, though the loop below may still read it.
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
    // A player count below 2 is shown and divided by as 1, which keeps a date with 0 players from
    // dividing by zero. AdjustDuel is a share of duels and does not depend on the players.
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
    DayAverages avgs(row.Players, row.Days);
    auto put = [&](std::int64_t sum, std::vector<std::int64_t>& list, std::vector<std::int64_t>& avg, double& row_avg,
                   const char* what) {
      list.push_back(sum);
      avgs.Put(sum, avg, row_avg, what);
    };
    // Order matters only for errors: if several averages of a date fail, the one put first is
    // reported. Each call must pair a sum with its own list, average list and row field, as the
    // types would not reveal a mix-up.
    put(r.RefreshCount, info.RefreshCount, info.AvgRefreshCount, row.AvgRefreshCount, "refresh_count");
    put(r.DuelCount, info.DuelCount, info.AvgDuelCount, row.AvgDuelCount, "duel_count");
    put(r.DuelFreeCount, info.DuelFreeCount, info.AvgDuelFreeCount, row.AvgDuelFreeCount, "duel_free_count");
    put(r.DuelBattleCount, info.DuelBattleCount, info.AvgDuelBattleCount, row.AvgDuelBattleCount, "duel_battle_count");
    put(r.DuelRevengeCount, info.DuelRevengeCount, info.AvgDuelRevengeCount, row.AvgDuelRevengeCount,
        "duel_revenge_count");
    put(r.BattleAdvCount, info.BattleAdvCount, info.AvgBattleAdvCount, row.AvgBattleAdvCount, "battle_adv_count");
    put(r.BattleDrillCount, info.BattleDrillCount, info.AvgBattleDrillCount, row.AvgBattleDrillCount,
        "battle_drill_count");
    put(r.AdjustmentCount, info.AdjustmentCount, info.AvgAdjustmentCount, row.AvgAdjustmentCount, "adjustment_count");
    put(r.RevengeCount, info.RevengeCount, info.AvgRevengeCount, row.AvgRevengeCount, "revenge_count");
    put(r.RankingCount, info.RankingCount, info.AvgRankingCount, row.AvgRankingCount, "ranking_count");
    put(r.AwardCount, info.AwardCount, info.AvgAwardCount, row.AvgAwardCount, "award_count");
    if (!avgs.status()) return std::unexpected(avgs.status().error());
    out.Rows.push_back(std::move(row));
  }
  return out;
}

Result<forms::IdiomInfo> sFeatureDays::QueryIdiomLog(forms::IdiomReportReq req) const {
  DefaultRange(req);
  auto t = query::Use(config::DB()).ReportDayIdiom();
  orm::Do<ReportDayIdiom> rows = t.Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay));
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  rows = channel->Apply(rows, t.ChannelID);
  // The server is resolved only when one was asked for; otherwise the rows of all servers are
  // merged.
  if (req.ServerId > 0) {
    auto server = ServerOf(req.ServerId);
    if (!server) return std::unexpected(server.error());
    rows = rows.Where(t.ServerID.Eq(*server));
  }
  // Captures nothing from the request: the result may be shared by several callers, so it has to
  // depend on the rows alone. Filters belong in the query.
  auto merge = [](const std::vector<ReportDayIdiom>& found) -> Result<forms::IdiomInfo> {
    // The copied row keeps the raw GearData of the date's first row, while gears holds the merged
    // list. The answer takes its text from gears.
    struct Day {
      ReportDayIdiom sums;
      CountList gears = Gears();
    };
    auto days = ByDate<Day>(found, [](Day& day, const ReportDayIdiom& r, bool fresh) -> Result<void> {
      // The opening row already supplied these columns through the copy, so adding it again would
      // count it twice. For rows of 4 and 6 players the entry starts at 4 and the second row makes
      // it 10.
      if (!fresh) {
        ReportDayIdiom& d = day.sums;
        auto added = AddAll({{&d.PlayerCount, r.PlayerCount, "player_count"},
                             {&d.BreakCount, r.BreakCount, "break_count"},
                             {&d.TipsCount, r.TipsCount, "tips_count"},
                             {&d.IntegralCount, r.IntegralCount, "integral_count"},
                             {&d.ReceiveCount, r.ReceiveCount, "receive_count"},
                             {&d.InkAdvCount, r.InkAdvCount, "ink_adv_count"},
                             {&d.InkDrillCount, r.InkDrillCount, "ink_drill_count"},
                             {&d.RankingCount, r.RankingCount, "ranking_count"},
                             {&d.AwardCount, r.AwardCount, "award_count"}}, r.Date);
        if (!added) return added;
      }
      // Reached by opening rows too, as the gear list starts empty. Empty text is skipped because
      // it would not parse.
      if (r.GearData.empty()) return {};
      auto added = day.gears.Add(r.GearData);
      if (!added) {
        // The wording of the warning tells whether the row that opened the date or a later one
        // held the bad text. Either way the whole report fails, since a partial list would look
        // complete.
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
      // Built from the merged sums, so the rule that fewer than 2 players count as 1 applies to
      // the total of the date and not to each row.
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
      DayAverages avgs(row.Players, row.Days);
      avgs.Put(r.BreakCount, info.AvgBreakCount, row.AvgBreakCount, "break_count");
      avgs.Put(r.InkAdvCount, info.AvgInkAdvCount, row.AvgInkAdvCount, "ink_adv_count");
      avgs.Put(r.InkDrillCount, info.AvgInkDrillCount, row.AvgInkDrillCount, "ink_drill_count");
      avgs.Put(r.TipsCount, info.AvgTipsCount, row.AvgTipsCount, "tips_count");
      avgs.Put(r.IntegralCount, info.AvgIntegralCount, row.AvgIntegralCount, "integral_count");
      avgs.Put(r.ReceiveCount, info.AvgReceiveCount, row.AvgReceiveCount, "receive_count");
      avgs.Put(r.RankingCount, info.AvgRankingCount, row.AvgRankingCount, "ranking_count");
      avgs.Put(r.AwardCount, info.AvgAwardCount, row.AvgAwardCount, "award_count");
      // The last use of avgs, which must come before row is moved away together with the date it
      // views.
      if (!avgs.status()) return std::unexpected(avgs.status().error());
      out.Rows.push_back(std::move(row));
    }
    return out;
  };
  return SharedDays<forms::IdiomInfo>("idiom days", rows, merge);
}

}  // namespace plindor::service

namespace plindor::service {

namespace {

// The channel and server conditions shared by the two expedition queries. No date condition is
// set, so a caller must add its own or it reads the whole table; a server of 0 or less means no
// server condition.
Result<orm::Do<ReportDayExpedition>> ExpeditionRows(std::string_view channel, std::int64_t server) {
  auto t = query::Use(config::DB()).ReportDayExpedition();
  auto filter = Channel.Filter(channel);
  if (!filter) return std::unexpected(filter.error());
  orm::Do<ReportDayExpedition> rows = filter->Apply(orm::Do<ReportDayExpedition>(t), t.ChannelID);
  if (server > 0) rows = rows.Where(t.ServerID.Eq(server));
  return rows;
}

}  // namespace

Result<forms::ExpeditionInfo> sFeatureDays::QueryExpeditionLog(forms::ExpeditionReportReq req) const {
  DefaultRange(req);
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  // Used here only to name the date columns for the condition added at the end; the rows
  // themselves come from ExpeditionRows.
  auto t = query::Use(config::DB()).ReportDayExpedition();
  auto merge = [](const std::vector<ReportDayExpedition>& found) -> Result<forms::ExpeditionInfo> {
    // Failures keep the order in which floors first appear, while output is a map by integer key,
    // turned into text order only when the row is written.
    struct Day {
      ReportDayExpedition sums;
      CountList fails = Floors();
      IntCounts output;
    };
    auto days = ByDate<Day>(found, [](Day& day, const ReportDayExpedition& r, bool fresh) -> Result<void> {
      if (!fresh) {
        ReportDayExpedition& d = day.sums;
        // The player count is added separately from the other columns and is converted by AsInt64
        // before the averages use it. That conversion can fail, so it has its own error path
        // below.
        if (auto added = AddChecked(d.PlayerCount, r.PlayerCount, "player_count on {}", r.Date); !added) return added;
        auto added = AddAll({{&d.BreakCount, r.BreakCount, "break_count"},
                             {&d.SweepCount, r.SweepCount, "sweep_count"},
                             {&d.StarsAdvCount, r.StarsAdvCount, "stars_adv_count"},
                             {&d.StarsDrillCount, r.StarsDrillCount, "stars_drill_count"}}, r.Date);
        if (!added) return added;
      }
      // Both JSON columns are merged for opening rows as well, since fails and output start empty.
      // An empty column adds nothing and is no error.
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
      const std::string date = WithoutMidnightSuffix(r.Date);
      // Converted after the merge, so it is the total of the date that has to fit. The date goes
      // into the error text to show which day failed.
      auto players = AsInt64(r.PlayerCount, fmt::format("player_count on {}", date));
      if (!players) return std::unexpected(players.error());
      forms::ExpeditionLogItem row{.Days = date,
                                   .Players = *players < 2 ? 1 : *players,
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
      // The merged failures go only into the chart lists, and the merged output only into the row.
      // A date without failures gives the text null, which keeps this list as long as Days.
      info.FailData.push_back(day.fails.Text());
      DayAverages avgs(row.Players, row.Days);
      avgs.Put(r.BreakCount, info.AvgBreakCount, row.AvgBreakCount, "break_count");
      avgs.Put(r.SweepCount, info.AvgSweepCount, row.AvgSweepCount, "sweep_count");
      avgs.Put(r.StarsAdvCount, info.AvgStarsAdvCount, row.AvgStarsAdvCount, "stars_adv_count");
      avgs.Put(r.StarsDrillCount, info.AvgStarsDrillCount, row.AvgStarsDrillCount, "stars_drill_count");
      if (!avgs.status()) return std::unexpected(avgs.status().error());
      out.Rows.push_back(std::move(row));
    }
    return out;
  };
  auto rows = ExpeditionRows(req.ChannelId, *server);
  if (!rows) return std::unexpected(rows.error());
  // The end day is exclusive. The date range is part of the statement handed to SharedDays, while
  // merge knows nothing of the request.
  return SharedDays<forms::ExpeditionInfo>("expedition days", rows->Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay)),
                                           merge);
}

Result<model::ReportDayExpedition> sFeatureDays::QueryExpeditionFloor(forms::ExpeditionFloorReq req) const {
  if (req.Day.empty()) req.Day = utility::Format(FromSystemClock(now_()) - std::chrono::hours(24));
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayExpedition();
  auto rows = ExpeditionRows(req.ChannelId, *server);
  if (!rows) return std::unexpected(rows.error());
  // Matches a single date by equality, not a range. The rows found can belong to several channels
  // and servers, which is why their failures are merged below.
  auto found = rows->Where(t.Date.Eq(req.Day)).Find();
  if (!found) return std::unexpected(found.error());
  CountList fails = Floors();
  for (const ReportDayExpedition& r : *found) {
    if (r.FailData.empty()) continue;
    // One unreadable text fails the query, because a total that leaves out a row could not be told
    // from a full one.
    if (auto added = fails.Add(r.FailData); !added) {
      log::Warn("FailData2 Unmarshal err :{}", added.error().message);
      return std::unexpected(added.error());
    }
  }
  // The first row as stored, its date whole, with the failures of every row.
  ReportDayExpedition out = found->empty() ? ReportDayExpedition{} : found->front();
  // Also applied to the empty row used when nothing was found. Apart from the date and the
  // failures, the columns are those of the first row and must not be read as totals of the day.
  out.Date = MidnightOf(out.Date, config::DB()->zone());
  out.FailData = fails.Text();
  return out;
}

}  // namespace plindor::service

namespace plindor::service {

namespace {

// A detail map of one date: none until a row carries one.
using Detail = std::optional<TextCounts>;

// Empty text and null leave the map absent, so a date whose rows all lack the detail can be told
// from one with an empty map. The map is created before the counts are added, and later rows add
// to the same one.
Result<void> AddDetail(std::string_view text, Detail& into) {
  if (text.empty() || text == "null") return {};
  if (!into) into.emplace();
  return AddCounts(text, *into);
}

std::string DetailText(const Detail& d) {
  // An absent map is written as null and a present but empty one as {}, which keeps the
  // distinction made by AddDetail.
  if (!d) return "null";
  boost::json::object out;
  for (const auto& [key, count] : *d) out[key] = count;
  return boost::json::serialize(out);
}

// The row form of a detail map: "Event" and then every double quote removed.
std::string Stripped(std::string text) {
  // The search restarts at the beginning after each removal, so an "Event" formed by joining the
  // pieces around a removed one goes too. It ends because each pass shortens the text by 5.
  for (std::size_t at; (at = text.find("Event")) != std::string::npos;) text.erase(at, 5);
  // The result is for display and is no longer JSON: {"Event3":2} becomes {3:2}.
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
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  rows = channel->Apply(rows, t.ChannelID);
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  auto merge = [](const std::vector<model::ReportDayGudong>& found) -> Result<forms::GudongInfo> {
    // The copied row keeps the detail texts of the date's first row only; the three maps hold the
    // merged details and are what the answer uses.
    struct Day {
      model::ReportDayGudong sums;
      Detail exchange, boxes, got;
    };
    auto days = ByDate<Day>(found, [](Day& day, const model::ReportDayGudong& r, bool fresh) -> Result<void> {
      // Only later rows are added here. The row that opened the entry already gave its columns,
      // and the details below are merged for both kinds.
      if (!fresh) {
        model::ReportDayGudong& d = day.sums;
        if (auto added = AddChecked(d.PlayerCount, r.PlayerCount, "player_count on {}", r.Date); !added) return added;
        auto added = AddAll({{&d.JingliCount, r.JingliCount, "jingli_count"},
                             {&d.AdJingli, r.AdJingli, "ad_jingli"},
                             {&d.DiamondJingli, r.DiamondJingli, "diamond_jingli"},
                             {&d.AdDiamond, r.AdDiamond, "ad_diamond"},
                             {&d.RmbDiamond, r.RmbDiamond, "rmb_diamond"},
                             {&d.SpeedUpBox, r.SpeedUpBox, "speed_up_box"},
                             {&d.IdentifyGoods, r.IdentifyGoods, "identify_goods"},
                             {&d.UpgradeGoods, r.UpgradeGoods, "upgrade_goods"},
                             {&d.ShowRevenue, r.ShowRevenue, "show_revenue"},
                             {&d.Ranking, r.Ranking, "ranking"},
                             {&d.RankingBenifit, r.RankingBenifit, "ranking_benifit"},
                             {&d.SellGoods, r.SellGoods, "sell_goods"},
                             {&d.GetGoods, r.GetGoods, "get_goods"}}, r.Date);
        if (!added) return added;
      }
      // The details are merged one after another and the first that fails ends the report, with a
      // log line naming the column.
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
      const std::string date = WithoutMidnightSuffix(r.Date);
      auto counted = AsInt64(r.PlayerCount, fmt::format("player_count on {}", date));
      if (!counted) return std::unexpected(counted.error());
      // Only the divisor is raised to 1. The lists and rows below show the real count, so a date
      // with 0 players reads 0 and still has averages.
      DayAverages avgs(*counted < 2 ? 1 : *counted, date);
      // Written once and used for both forms: the charts get the JSON texts as they are, while the
      // row strips the exchange text and keeps the box text unchanged.
      std::string boxes = DetailText(day.boxes), exchange = DetailText(day.exchange);
      info.Days.push_back(date);
      info.Players.push_back(*counted);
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
      // The averages are computed inside the initialiser, where an early return is impossible, so
      // errors collect in avgs and are tested just after it. Members are initialised in the order
      // written, so the first failing column is the one reported. The got details appear in the
      // row alone.
      forms::GudongLogItem row{.Days = date,
                               .Players = *counted,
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
                               .AvgJinglis = avgs.Row(r.JingliCount, "jingli_count"),
                               .AvgAdJinglis = avgs.Row(r.AdJingli, "ad_jingli"),
                               .AvgDiamondJinglis = avgs.Row(r.DiamondJingli, "diamond_jingli"),
                               .AvgAdDiamonds = avgs.Row(r.AdDiamond, "ad_diamond"),
                               .AvgRmbDiamonds = avgs.Row(r.RmbDiamond, "rmb_diamond"),
                               .AvgSpeedUps = avgs.Row(r.SpeedUpBox, "speed_up_box"),
                               .AvgIdentifyGoods = avgs.Row(r.IdentifyGoods, "identify_goods"),
                               .AvgUpgradeGoods = avgs.Row(r.UpgradeGoods, "upgrade_goods"),
                               .AvgShowRevenues = avgs.Row(r.ShowRevenue, "show_revenue"),
                               .AvgRankings = avgs.Row(r.Ranking, "ranking"),
                               .AvgRankingBenifit = avgs.Row(r.RankingBenifit, "ranking_benifit"),
                               .AvgSellGoods = avgs.Row(r.SellGoods, "sell_goods"),
                               .AvgGetGoods = avgs.Row(r.GetGoods, "get_goods")};
      if (!avgs.status()) return std::unexpected(avgs.status().error());
      out.Rows.push_back(std::move(row));
    }
    return out;
  };
  // The read and the merge both run inside this call, so the filters above have to be complete by
  // now.
  return SharedDays<forms::GudongInfo>("antique days", rows, merge);
}

}  // namespace plindor::service
