// The daily basic report with its workbook, and the retention series: both sum the rows of
// report_day_basic per day.
#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/report_day_basic.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/dash/dash.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/report_read.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/utility/date.hpp"
#include "plindor/utility/round.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace plindor::service {

namespace {

using model::ReportDayBasic;

// The sixteen counters a day's line sums.
template <class T>
std::vector<orm::Field> DaySums(const T& t) {
  return {t.OldCount,   t.NewCount,   t.ValidCount, t.ActiveCount, t.NewDuration, t.ValidDuration,
          t.ActiveDuration, t.Active1Day, t.Active2Day, t.Active3Day,  t.Active4Day,  t.Active5Day,
          t.Active6Day, t.Active7Day, t.Active14Day, t.Active30Day};
}

// Starts the read both reports build on, from the rows of one channel filter and one server. The
// server number is expected to have passed ServerOf, so 0 adds no condition and covers every
// server. The flag is not handled here: QueryBasicReport adds it itself, while QueryBasicRetention
// sums rows of every flag.
template <class T>
Result<orm::Do<ReportDayBasic>> BasicReportFiltered(const T& t, std::string_view channel, std::int64_t serverId) {
  auto filter = Channel.Filter(channel);
  if (!filter) return std::unexpected(filter.error());
  orm::Do<ReportDayBasic> s = filter->Apply(orm::Do<ReportDayBasic>(t), t.ChannelID);
  if (serverId > 0) s = s.Where(t.ServerID.Eq(serverId));
  return s;
}

// The headings pair by position with the cells WorkbookRow pushes, 21 in both. A column added,
// dropped or moved here needs the same change there, or the numbers land under the wrong heading.
const std::array<xlsx::Column, 21> kBasicColumns{{
    {"A", "日期", 15},
    {"B", "新增", 12},
    {"C", "有效新增", 12},
    {"D", "活跃", 12},
    {"E", "新增时长(分钟) ", 20},
    {"F", "人均新增时长(分钟)", 20},
    {"G", "有效新增时长(分钟)", 20},
    {"H", "人均有效新增时长(分钟)", 20},
    {"I", "老玩家时长(分钟)", 20},
    {"J", "人均老玩家时长(分钟)", 20},
    {"K", "总时长(分钟) ", 20},
    {"L", "人均总时长(分钟) ", 20},
    {"M", "次留率", 12},
    {"N", "2日留", 12},
    {"O", "3日留", 12},
    {"P", "4日留", 12},
    {"Q", "5日留", 12},
    {"R", "6日留", 12},
    {"S", "7日留", 12},
    {"T", "14日留", 12},
    {"U", "30日留", 12},
}};

// The counters are unsigned 64-bit: differences and quotients are taken wider, never wrapped.
double D(__int128 v) { return static_cast<double>(v); }
// The argument is an integer, so a division by 60 at the call has already dropped the odd seconds:
// 119 becomes 1. The double holds whole numbers exactly up to 2^53.
xlsx::Cell Whole(__int128 v) { return D(v); }

// A share in percent: 25 of 200 passes 12.5 to Round and gets a percent sign. With either number
// at 0 the text is a bare "0" without the sign, which also keeps a zero divisor out.
std::string Rate(__int128 count, __int128 players) {
  if (count > 0 && players > 0) return utility::Round(D(count) / D(players) * 100) + "%";
  return "0";
}

std::vector<xlsx::Cell> WorkbookRow(const ReportDayBasic& r) {
  const __int128 fresh = r.NewCount, valid = r.ValidCount, active = r.ActiveCount;
  const __int128 newDur = r.NewDuration, validDur = r.ValidDuration, activeDur = r.ActiveDuration;
  // Totals go in as numbers and averages as text. An average divides the full seconds before
  // turning them into minutes, so it does not inherit the truncation of the total beside it.
  std::vector<xlsx::Cell> row{
      std::string(ReportDay(r.Date)),
      Whole(fresh),
      Whole(valid),
      Whole(active),
      Whole(newDur / 60),
      fresh != 0 ? utility::Round(D(newDur) / D(fresh) / 60) : std::string("0"),
      Whole(validDur / 60),
      valid != 0 ? utility::Round(D(validDur) / D(valid) / 60) : std::string("0"),
      Whole((activeDur - newDur) / 60),
  };
  log::Warn("result:{}", json::Serialize(orm::RecordToJson(ReportDayBasic::Meta(), &r)));
  // Players who are not new are the active less the new. With 7200 seconds active, 1200 of them
  // new, and 12 players, 2 of them new, it is 6000 / 10 / 60 = 10 minutes each. The head count
  // must be above 0 before it may divide.
  row.emplace_back(activeDur > 0 && newDur > 0 && active - fresh > 0
                       ? utility::Round(D(activeDur - newDur) / D(active - fresh) / 60)
                       : std::string("0"));
  row.emplace_back(Whole(activeDur / 60));
  row.emplace_back(activeDur > 0 && active > 0 ? utility::Round(D(activeDur) / D(active) / 60) : std::string("0"));
  // Same order as columns M to U. Each rate divides the day's summed counts, so channels weigh by
  // size: 10 kept of 20 and 10 of 180 give 20 of 200, 10%, not the mean of the two rates.
  for (std::uint64_t kept : {r.Active1Day, r.Active2Day, r.Active3Day, r.Active4Day, r.Active5Day, r.Active6Day,
                            r.Active7Day, r.Active14Day, r.Active30Day}) {
    row.emplace_back(Rate(kept, fresh));
  }
  return row;
}

// Filled by position, and the order differs from DaySums: ActiveCount comes before ValidCount
// here. Two counters swapped would go unnoticed by the compiler.
forms::BasicReportItem ReportLine(const ReportDayBasic& r) {
  return {r.ID,          std::string(ReportDay(r.Date)), r.OldCount,  r.NewCount,   r.ActiveCount, r.ValidCount,
          r.NewDuration, r.ValidDuration,                r.ActiveDuration, r.Active1Day, r.Active2Day, r.Active3Day,
          r.Active4Day,  r.Active5Day,                   r.Active6Day, r.Active7Day,  r.Active14Day, r.Active30Day};
}

}  // namespace

// Paging and server are checked before any read, for an export too. An export then returns a
// workbook of every matching day and ignores the page; otherwise the answer is one page of days
// with the total.
Result<BasicReportAnswer> sDash::QueryBasicReport(const forms::BasicReportReq& req) const {
  auto paging = forms::CalculatePage(req.Page, req.PerPage, "pageSize", 0);
  if (!paging) return std::unexpected(paging.error());
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayBasic();
  auto filtered = BasicReportFiltered(t, req.ChannelId, *server);
  if (!filtered) return std::unexpected(filtered.error());
  orm::Do<ReportDayBasic> rows = std::move(*filtered);
  // A negative flag means every flag; 0 is a real value and does narrow the rows.
  if (req.Flag >= 0) rows = rows.Where(t.Flag.Eq(req.Flag));
  GroupedSums<ReportDayBasic> days = GroupedSums<ReportDayBasic>(rows, t.Date, DaySums(t)).Order(t.Date, Direction::Descending);

  if (req.IsExport == 1) {
    // Every day of every channel: operators downloading at once share the read.
    auto statement = days.Statement();
    if (!statement) return std::unexpected(statement.error());
    auto all = SharedRead<std::vector<ReportDayBasic>>("basic report lines", *statement,
                                                       GroupedSums<ReportDayBasic>::Read);
    if (!all) return std::unexpected(all.error());
    auto download = SheetExport(ExportFileName("日统计", now_()), kBasicColumns, [&](xlsx::Sheet& sheet) -> Result<void> {
      for (const ReportDayBasic& r : *all) {
        if (auto ok = sheet.AppendRow(WorkbookRow(r)); !ok) return ok;
      }
      return {};
    });
    if (!download) return std::unexpected(download.error());
    return BasicReportAnswer(std::move(*download));
  }

  auto page = days.Page(paging->Offset, req.PerPage).Find();
  if (!page) return std::unexpected(page.error());
  auto total = days.Count();
  if (!total) return std::unexpected(total.error());
  forms::BasicReportRespData out;
  out.Total = *total;
  for (const ReportDayBasic& r : *page) out.Data.push_back(ReportLine(r));
  return BasicReportAnswer(std::move(out));
}

// Answers by column rather than by day: one array per key, where the same index in each array is
// the same day.
Result<boost::json::value> sDash::QueryBasicRetention(const forms::QueryBasicRetentionReq& req) const {
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  // The clock is read once, so the two default bounds stay exactly 24 hours apart even when the
  // request runs across midnight.
  auto now = FromSystemClock(now_());
  std::string day = req.Day.empty() ? utility::Format(now - std::chrono::hours(24)) : req.Day;
  std::string endDay = req.EndDay.empty() ? utility::Format(now) : req.EndDay;

  auto t = query::Use(config::DB()).ReportDayBasic();
  auto filtered = BasicReportFiltered(t, req.ChannelId, *server);
  if (!filtered) return std::unexpected(filtered.error());
  // The end day is left out: from the 1st to the 4th gives the 1st, 2nd and 3rd.
  orm::Do<ReportDayBasic> rows = filtered->Where(t.Date.Gte(day), t.Date.Lt(endDay));
  auto lines = GroupedSums<ReportDayBasic>(rows, t.Date, DaySums(t)).Order(t.Date, Direction::Ascending).Find();
  if (!lines) return std::unexpected(lines.error());

  // The order is fixed by the indexes used below: 0 to 2 are the day and its player counts, 3 to 6
  // the kept players, 7 to 10 their rates in the same order.
  static constexpr const char* kKeys[] = {"days",          "newCount",      "old_count",      "Active1Day",
                                          "Active7Day",    "Active14Day",   "Active30Day",    "AvgActive1Day",
                                          "AvgActive7Day", "AvgActive14Day", "AvgActive30Day"};
  std::array<boost::json::array, std::size(kKeys)> series;
  for (const ReportDayBasic& r : *lines) {
    series[0].emplace_back(WithoutMidnightSuffix(r.Date));
    series[1].emplace_back(r.NewCount);
    series[2].emplace_back(r.OldCount);
    // Slot i feeds two series: i = 1, the 7-day count, goes to series 4 and its rate to series 8.
    // Unlike the workbook's, these rates carry no percent sign.
    const std::uint64_t kept[] = {r.Active1Day, r.Active7Day, r.Active14Day, r.Active30Day};
    for (std::size_t i = 0; i < 4; ++i) {
      series[3 + i].emplace_back(kept[i]);
      // A day with a single new player has a rate too.
      series[7 + i].emplace_back(r.NewCount > 0 ? utility::Round(D(kept[i]) * 100 / D(r.NewCount), 1) : std::string("0"));
    }
  }
  boost::json::object info;
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    // Each day appends to every series, so they are empty together; a range without rows then
    // answers null under each key, not an empty array. The arrays are moved out, so series must
    // not be read after this loop.
    info[kKeys[i]] = series[i].empty() ? boost::json::value(nullptr) : boost::json::value(std::move(series[i]));
  }
  return boost::json::value(boost::json::object{{"info", std::move(info)}});
}

}  // namespace plindor::service
