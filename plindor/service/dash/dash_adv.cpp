// The advertising chart and position report (report_day_adv_basic), the first-ad funnel
// (report_day_first_adv) and the advertising summary with its workbook (report_day_adv_summ).
#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/report_day_adv_basic.hpp"
#include "plindor/schema/model/report_day_adv_summ.hpp"
#include "plindor/schema/model/report_day_first_adv.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/report_day_basic.hpp"
#include "plindor/service/core/report_read.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/dash/dash.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/utility/date.hpp"
#include "plindor/utility/round.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

namespace plindor::service {

namespace {

using model::ReportDayAdvBasic;
using model::ReportDayAdvSumm;
using model::ReportDayFirstAdv;

// The chart's and the funnel total's reading of the selector: "1" is every advertising channel
// (any id but "0"); any other text, "2" and "3" included, is one channel id.
template <orm::Record R, class C>
orm::Do<R> AdvertisedOrOne(const orm::Do<R>& rows, const C& column, const std::string& channel) {
  // An empty selector adds no condition at all, so rows of channel "0" are summed too; this is
  // wider than "1", which leaves them out.
  if (channel.empty()) return rows;
  if (channel == "1") return rows.Where(column.Neq("0"));
  return rows.Where(column.Eq(channel));
}

// The columns GroupedSums adds up per group, shared by the chart and the position report. The user
// columns are added up like the times, so a player counted in two rows of one group, say under two
// servers, counts twice in the sum.
template <class T>
std::vector<orm::Field> AdvSums(const T& t) {
  return {t.ShowTimes, t.ClickTimes, t.RewardTimes, t.ShowUsers, t.ClickUsers, t.RewardUsers};
}

// The funnel's steps, listed once so that the lines per date and the grand total add up the same
// columns.
template <class T>
std::vector<orm::Field> FunnelSums(const T& t) {
  return {t.Goto, t.A, t.B, t.C, t.Waive, t.EquipNow};
}

// Letter, heading and width of each workbook column. SummRow builds its cells in this same order,
// A to P, so a column added, removed or moved here needs the same change there.
const std::array<xlsx::Column, 16> kSummColumns{{
    {"A", "日期", 15},
    {"B", "总曝光次数", 12},
    {"C", "总曝光人数", 12},
    {"D", "总平均频次", 12},
    {"E", "总活跃人数", 12},
    {"F", "总覆盖率", 12},
    {"G", "新注册广告次数", 12},
    {"H", "新注册广告人数", 12},
    {"I", "新注册平均频次", 12},
    {"J", "新注册人数", 12},
    {"K", "新注册覆盖率", 12},
    {"L", "老玩家广告次数", 12},
    {"M", "老玩家广告人数", 12},
    {"N", "老玩家平均频次", 12},
    {"O", "老玩家人数", 12},
    {"P", "老玩家覆盖率", 12},
}};

// a ÷ b rounded, or `none` when either is 0.
std::string Ratio(std::uint64_t a, std::uint64_t b, const char* none) {
  // The test for 0 keeps the division from a zero divisor, and also gives a zero numerator the
  // caller's fallback text instead of a rounded 0. For example, 30 rewards by 12 users is 2.5
  // before rounding.
  if (a == 0 || b == 0) return none;
  return utility::Round(static_cast<double>(a) / static_cast<double>(b));
}
std::string Coverage(std::uint64_t users, std::uint64_t players, const char* none) {
  // The share is multiplied by 100 before it is rounded, so the rounding applies to the
  // percentage: 25 users of 200 players is 0.125, rounded as 12.5 and then given its "%". With 0
  // on either side the fallback is returned as it stands, without a percent sign.
  if (users == 0 || players == 0) return none;
  return utility::Round(static_cast<double>(users) / static_cast<double>(players) * 100) + "%";
}

std::vector<xlsx::Cell> SummRow(const ReportDayAdvSumm& r, const DayPlayerCounts& n) {
  using xlsx::Number;
  // Joins one day's advertising sums with that day's player counts. When `n` is all zeros, the
  // coverage cells show their fallback texts, while the frequencies still come out, since they
  // need only the sums in `r`.
  return {std::string(ReportDay(r.Date)),
          Number(r.RewardTimes),
          Number(r.RewardUsers),
          Ratio(r.RewardTimes, r.RewardUsers, "0"),
          Number(n.active_count),
          Coverage(r.RewardUsers, n.active_count, "0"),
          Number(r.NewTimes),
          Number(r.NewUsers),
          Ratio(r.NewTimes, r.NewUsers, "0"),
          Number(n.new_count),
          Coverage(r.NewUsers, n.new_count, "0"),
          Number(r.OldTimes),
          Number(r.OldUsers),
          Ratio(r.OldTimes, r.OldUsers, "0"),
          Number(n.old_count),
          // Old players are measured against every active player.
          Coverage(r.OldUsers, n.active_count, "-")};
}

// The days from `day` up to `end` (not included) when both are plain "yyyy-mm-dd" texts and the
// range holds at most kListedDays of them.
constexpr std::int64_t kListedDays = 400;
// Lists the days for an IN condition: "2024-03-01" to "2024-03-04" gives the 1st, 2nd and 3rd. No
// value means that the caller has to fall back to a date range; an end that is not after the day
// gives an empty list instead.
std::optional<std::vector<std::string>> ListedDays(const std::string& day, const std::string& end) {
  auto from = utility::ParseDateLocal(day), to = utility::ParseDateLocal(end);
  // Formatting the parsed date again and comparing it with the input lets through only the exact
  // spelling that Format writes, so the listed texts have the same form as the request's.
  if (!from || !to || utility::Format(*from) != day || utility::Format(*to) != end) return std::nullopt;
  std::vector<std::string> days;
  for (auto t = *from; t < *to; t += std::chrono::hours(24)) {
    // Checked before the push, so exactly 400 days still make a list and a 401st gives it up.
    if (static_cast<std::int64_t>(days.size()) == kListedDays) return std::nullopt;
    days.push_back(utility::Format(t));
  }
  return days;
}

// The day texts come from ReportDay, as do the lookups in the player counts later, so both sides
// must keep using the same conversion for the keys to match.
std::vector<std::string> DaysOf(const std::vector<ReportDayAdvSumm>& lines) {
  std::vector<std::string> days;
  days.reserve(lines.size());
  for (const ReportDayAdvSumm& r : lines) days.emplace_back(ReportDay(r.Date));
  return days;
}

}  // namespace

Result<forms::AdvEchartsData> sDash::QueryAdvEcharts(forms::QueryAdvEchartsReq req) const {
  // The end is not included, so with both fields empty the range from yesterday to today charts
  // yesterday alone.
  if (req.Day.empty()) req.Day = PreviousDay();
  if (req.EndDay.empty()) req.EndDay = utility::Format(FromSystemClock(now_()));
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayAdvBasic();
  orm::Do<ReportDayAdvBasic> rows = t.Where(t.PositionID.Eq(req.PositionId));
  // The table's keys lead with the date, then the position: naming each day reads only the
  // charted position's rows, where a range of dates reads every position's.
  if (auto days = ListedDays(req.Day, req.EndDay)) rows = rows.Where(t.Date.In(*days));
  else rows = rows.Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay));
  rows = AdvertisedOrOne(rows, t.ChannelID, req.ChannelId);
  // A server of 0 or below adds no condition, and the figures of all servers are added together.
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  auto lines = GroupedSums<ReportDayAdvBasic>(rows, t.Date, AdvSums(t)).Order(t.Date, Direction::Ascending).Find();
  if (!lines) return std::unexpected(lines.error());
  forms::AdvEchartsData out;
  forms::AdvEchartsInfo& info = out.Info;
  // The eight series grow by one entry per line, so the same index means the same day in each. A
  // day without matching rows has no line and is left out of the series, not filled with zeros.
  for (const ReportDayAdvBasic& r : *lines) {
    info.Days.push_back(WithoutMidnightSuffix(r.Date));
    info.PositionID.push_back(req.PositionId);
    info.ShowTimes.push_back(r.ShowTimes);
    info.RewardTimes.push_back(r.RewardTimes);
    info.ShowUsers.push_back(r.ShowUsers);
    info.RewardUsers.push_back(r.RewardUsers);
    info.ClickTimes.push_back(r.ClickTimes);
    info.ClickUsers.push_back(r.ClickUsers);
  }
  return out;
}

// Works in two reads: first the distinct positions of the day, then the sums per position, which
// InPositionOrder matches to that list.
Result<forms::AdvReportRespData> sDash::QueryAdvReport(forms::AdvReportReq req) const {
  auto paging = forms::CalculatePage(req.Page, req.PerPage, "pageSize", 0);
  if (!paging) return std::unexpected(paging.error());
  if (req.Day.empty()) req.Day = PreviousDay();
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayAdvBasic();
  // `day` gathers the date, server and flag conditions and feeds both reads below. The channel is
  // left out here on purpose of the count: it is applied only to the sums.
  orm::Do<ReportDayAdvBasic> day = t.Where(t.Date.Eq(req.Day));
  if (*server > 0) day = day.Where(t.ServerID.Eq(*server));
  // Only a negative flag means no filter; 0 is a value that is matched like any other.
  if (req.Flag >= 0) day = day.Where(t.Flag.Eq(req.Flag));

  std::vector<std::uint64_t> positions;
  // Read before the channel condition is applied, so Total counts the day's positions over all
  // channels and can be larger than the number of lines returned for one channel.
  if (auto r = day.Distinct(t.PositionID).Pluck(t.PositionID, positions); !r) {
    log::Write(log::Level::Error, r.error().message, {{"from", "QueryAdvReport Pluck"}});
    return std::unexpected(r.error());
  }
  forms::AdvReportRespData out;
  out.Total = static_cast<std::int64_t>(positions.size());
  // One line per position at most, as the day is fixed: a page that skips any has none.
  if (positions.empty() || paging->Offset > 0) return out;
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  auto lines = GroupedSums<ReportDayAdvBasic>(channel->Apply(day, t.ChannelID), t.PositionID, AdvSums(t)).Find();
  if (!lines) return std::unexpected(lines.error());
  InPositionOrder(positions, *lines, [&](const ReportDayAdvBasic& r) {
    out.Data.push_back({r.ID, r.PositionID, r.ShowTimes, r.ClickTimes, r.RewardTimes, r.ShowUsers, r.ClickUsers,
                        r.RewardUsers});
  });
  return out;
}

Result<forms::FirstAdvRespData> sDash::QueryFirstAdv(const forms::FirstAdvReq& req) const {
  auto paging = forms::CalculatePage(req.Page, req.PerPage, "pageSize", 0);
  if (!paging) return std::unexpected(paging.error());
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  forms::FirstAdvRespData out;
  if (req.PerPage <= 0) return out;  // no page size, no page
  auto t = query::Use(config::DB()).ReportDayFirstAdv();
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  orm::Do<ReportDayFirstAdv> rows = channel->Apply(orm::Do<ReportDayFirstAdv>(t), t.ChannelID);
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  // The rows are grouped by date before the page is cut, so the offset and the page size count
  // dates, newest first, and not table rows.
  auto page = GroupedSums<ReportDayFirstAdv>(rows, t.Date, FunnelSums(t))
                  .Order(t.Date, Direction::Descending)
                  .Page(paging->Offset, req.PerPage)
                  .Find();
  if (!page) return std::unexpected(page.error());
  for (const ReportDayFirstAdv& r : *page) {
    out.Data.push_back({r.ID, std::string(ReportDay(r.Date)), r.Goto, r.A, r.B, r.C, r.Waive, r.EquipNow});
  }
  // The pager follows the dates of the whole table, whatever the filter.
  auto total = t.Distinct(t.Date).Count();
  if (!total) return std::unexpected(total.error());
  out.Total = *total;
  return out;
}

// One sum without grouping or paging, so the request's Page and PerPage have no effect here. The
// selector goes through AdvertisedOrOne, whereas QueryFirstAdv uses Channel.Filter; a change to
// how channels are chosen has to consider both.
Result<ReportDayFirstAdv> sDash::QueryFirstAdvStat(const forms::FirstAdvReq& req) const {
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayFirstAdv();
  orm::Do<ReportDayFirstAdv> rows = AdvertisedOrOne(orm::Do<ReportDayFirstAdv>(t), t.ChannelID, req.ChannelId);
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  auto total = SumOver(rows, FunnelSums(t));
  // The date is adjusted only when the read succeeded; an error passes through unchanged.
  if (total) total->Date = MidnightOf(total->Date, config::DB()->zone());
  return total;
}

Result<AdvSummAnswer> sDash::QueryAdvSumm(const forms::AdvSummReq& req) const {
  // Checked ahead of the export branch as well, so paging values that CalculatePage refuses also
  // fail a workbook request.
  auto paging = forms::CalculatePage(req.Page, req.PerPage, "pageSize", 0);
  if (!paging) return std::unexpected(paging.error());
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayAdvSumm();
  // Every column is in this index: the walk by date reads no row, whatever the filter.
  orm::Do<ReportDayAdvSumm> covered = t.Clauses(orm::IndexHint{orm::IndexHint::Kind::Force, {"date_sums_idx"}});
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  // The conditions build on `covered`, not on `t`, because starting again from `t` would lose the
  // index hint.
  orm::Do<ReportDayAdvSumm> rows = channel->Apply(covered, t.ChannelID);
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  if (req.Flag >= 0) rows = rows.Where(t.Flag.Eq(req.Flag));
  // One unfinished query serves both answers: the export runs it whole, the page adds an offset
  // and a limit. A column added to these sums must also be in the forced index, or the walk has to
  // read table rows.
  auto days = GroupedSums<ReportDayAdvSumm>(
                  rows, t.Date, {t.RewardTimes, t.RewardUsers, t.NewTimes, t.NewUsers, t.OldTimes, t.OldUsers})
                  .Order(t.Date, Direction::Descending);

  if (req.IsExport == 1) {
    // The export hands the finished statement to SharedRead instead of calling Find, with
    // GroupedSums' own Read to turn the result into records.
    auto statement = days.Statement();
    if (!statement) return std::unexpected(statement.error());
    auto all = SharedRead<std::vector<ReportDayAdvSumm>>("adv summary lines", *statement,
                                                         GroupedSums<ReportDayAdvSumm>::Read);
    if (!all) return std::unexpected(all.error());
    // Asks for just the days that have lines, under the same server, channel and flag as the sums,
    // so that the coverage compares figures of the same selection.
    auto counts = DayBasic.GetPlayerCounts(*server, DaysOf(*all), req.ChannelId, req.Flag);
    if (!counts) return std::unexpected(counts.error());
    auto download = SheetExport(ExportFileName("广告综合统计", now_()), kSummColumns, [&](xlsx::Sheet& sheet) {
      return AppendRows(sheet, *all, [&](const ReportDayAdvSumm& r) {
        auto n = counts->find(ReportDay(r.Date));
        // A day missing from the counts is written with zero players, so its advertising figures
        // still reach the workbook.
        return SummRow(r, n == counts->end() ? DayPlayerCounts{} : n->second);
      });
    });
    if (!download) return std::unexpected(download.error());
    return AdvSummAnswer(std::move(*download));
  }

  forms::AdvSummRespData out;
  // Placed after the export branch, so a workbook can be had without a page size.
  if (req.PerPage <= 0) return AdvSummAnswer(std::move(out));  // no page size, no page
  auto page = days.Page(paging->Offset, req.PerPage).Find();
  if (!page) return std::unexpected(page.error());
  // The counts are fetched after the page is cut, so only the days shown are looked up.
  auto counts = DayBasic.GetPlayerCounts(*server, DaysOf(*page), req.ChannelId, req.Flag);
  if (!counts) return std::unexpected(counts.error());
  for (const ReportDayAdvSumm& r : *page) {
    std::string day(ReportDay(r.Date));
    // The lookup has to come before the push below, which moves `day` away.
    auto it = counts->find(day);
    DayPlayerCounts n = it == counts->end() ? DayPlayerCounts{} : it->second;
    // The page carries the plain sums and player counts; the frequencies and coverage rates are
    // worked out only for the workbook, in SummRow.
    out.Data.push_back({r.ID, std::move(day), r.RewardTimes, r.RewardUsers, r.NewTimes, r.NewUsers, r.OldTimes,
                        r.OldUsers, n.active_count, n.new_count, n.old_count});
  }
  // The pager follows the dates of the whole table, whatever the filter.
  auto total = t.Distinct(t.Date).Count();
  if (!total) return std::unexpected(total.error());
  out.Total = *total;
  return AdvSummAnswer(std::move(out));
}

}  // namespace plindor::service
