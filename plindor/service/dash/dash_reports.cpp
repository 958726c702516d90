// The condition report with its dictionary of conditions, and the goods report: sums of the
// daily report tables report_day_event_basic and report_day_goods_basic.
#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/report_day_event_basic.hpp"
#include "plindor/schema/model/report_day_goods_basic.hpp"
#include "plindor/schema/model/report_events.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/report_read.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/dash/dash.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/utility/date.hpp"

#include <fmt/format.h>

#include <functional>


namespace plindor::service {

using model::ReportDayEventBasic;
using model::ReportDayGoodsBasic;

std::string sDash::PreviousDay() const { return utility::Format(FromSystemClock(now_()) - std::chrono::hours(24)); }

namespace {

// A page of the condition report's day lines. The page's days are found first in an index of the
// filters alone (pages past the last day find none and sum nothing), then only their rows are
// summed, from an index that holds every counter, so that no row is read.
Result<std::vector<ReportDayEventBasic>> ConditionLines(const orm::Do<ReportDayEventBasic>& rows,
                                                        const orm::Do<ReportDayEventBasic>& dayGroups,
                                                        std::int64_t offset, std::int64_t limit) {
  auto t = query::Use(config::DB()).ReportDayEventBasic();
  orm::Do<ReportDayEventBasic> days = dayGroups.Select(t.Date).Order(t.Date.Desc()).Offset(offset);
  if (limit > 0) days = days.Limit(limit);  // none: every day
  auto listed = SharedRead<std::vector<std::string>>(
      "condition report page days", days.UnderlyingDB(),
      [](const orm::DB& s) -> Result<std::vector<std::string>> {
        std::vector<std::string> out;
        if (auto r = s.Scan(out); !r) return std::unexpected(r.error());
        return out;
      });
  if (!listed) return std::unexpected(listed.error());
  if (listed->empty()) return std::vector<ReportDayEventBasic>{};
  // Newest first: every matching day from the page's last to its first is one of its days.
  orm::Do<ReportDayEventBasic> covered = rows.Clauses(orm::IndexHint{orm::IndexHint::Kind::Force, {"date_sums_idx"}});
  covered = covered.Where(t.Date.Between(std::string(ReportDay(listed->back())), std::string(ReportDay(listed->front()))));
  auto statement = GroupedSums<ReportDayEventBasic>(covered, t.Date,
                                                    {t.Count_, t.Active1Day, t.Active2Day, t.Active3Day, t.Active4Day,
                                                     t.Active5Day, t.Active6Day, t.Active7Day, t.Active14Day,
                                                     t.Active30Day})
                       .Order(t.Date, Direction::Descending)
                       .Statement();
  if (!statement) return std::unexpected(statement.error());
  return SharedRead<std::vector<ReportDayEventBasic>>("condition report lines", *statement,
                                                      GroupedSums<ReportDayEventBasic>::Read);
}

}  // namespace

Result<forms::ConditionReportRespData> sDash::QueryConditionReport(const forms::ConditionReportReq& req) const {
  auto paging = forms::CalculatePage(req.Page, req.PerPage, "pageSize", 0);
  if (!paging) return std::unexpected(paging.error());
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayEventBasic();
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  orm::Do<ReportDayEventBasic> rows = channel->Apply(orm::Do<ReportDayEventBasic>(t), t.ChannelID);
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  if (req.Flag >= 0) rows = rows.Where(t.Flag.Eq(req.Flag));
  // The day count reads every matching row: operators opening the report at once share it, and
  // the page runs beside it. With one flag asked, grouping by it as well gives the same days and
  // lets the flag-and-date index jump from day to day.
  orm::Do<ReportDayEventBasic> dayGroups = req.Flag >= 0 ? rows.Group(t.Flag, t.Date) : rows.Group(t.Date);
  Result<std::int64_t> total;
  Result<std::vector<ReportDayEventBasic>> page;
  tasks::Shared().RunAll({[&] {
                            total = SharedRead<std::int64_t>("condition report days", dayGroups.UnderlyingDB(),
                                                             [](const orm::DB& s) { return s.Count(); });
                          },
                          [&] { page = ConditionLines(rows, dayGroups, paging->Offset, req.PerPage); }});
  forms::ConditionReportRespData out;
  if (total) out.Total = *total;
  if (!page) return std::unexpected(page.error());
  std::vector<utility::DayBounds> bounds;
  for (const ReportDayEventBasic& r : *page) {
    auto b = utility::GetBeginAndEndOfDay(ReportDay(r.Date));
    if (!b) return std::unexpected(b.error());
    bounds.push_back(*b);
  }
  // One guide count per day, side by side on the shared executor. The guide figure reads the
  // selector as one channel id, whatever the group keys mean for the sums.
  std::vector<Result<std::int64_t>> guide(page->size());
  std::vector<std::function<void()>> counts;
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    counts.emplace_back([&, i] {
      guide[i] = GetGuideFinishedCount(*server, bounds[i].begin, bounds[i].end, bounds[i].begin, bounds[i].end,
                                       req.ChannelId);
    });
  }
  tasks::Shared().RunAll(std::move(counts));
  for (const Result<std::int64_t>& g : guide)
    if (!g) return std::unexpected(g.error());
  for (std::size_t i = 0; i < page->size(); ++i) {
    const ReportDayEventBasic& r = (*page)[i];
    out.Data.push_back({r.ID, r.ConditionID, r.Name, std::string(ReportDay(r.Date)), *guide[i], r.Count_, r.Active1Day,
                        r.Active2Day, r.Active3Day, r.Active4Day, r.Active5Day, r.Active6Day, r.Active7Day,
                        r.Active14Day, r.Active30Day});
  }
  return out;
}

Result<boost::json::value> sDash::QueryAllEventItems() const {
  auto rows = query::Use(config::DB()).ReportEvent().Find();
  if (!rows) return std::unexpected(rows.error());
  return orm::ToJson(*rows);
}

Result<forms::GoodsReportRespData> sDash::QueryGoodsReport(forms::GoodsReportReq req) const {
  auto paging = forms::CalculatePage(req.Page, req.PerPage, "pageSize", 0);
  if (!paging) return std::unexpected(paging.error());
  if (req.Day.empty()) req.Day = PreviousDay();
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayGoodsBasic();
  orm::Do<ReportDayGoodsBasic> day = t.Where(t.Date.Eq(req.Day));
  if (*server > 0) day = day.Where(t.ServerID.Eq(*server));

  std::vector<std::uint64_t> positions;
  if (auto r = day.Distinct(t.PositionID).Pluck(t.PositionID, positions); !r) {
    log::Write(log::Level::Error, r.error().message, {{"from", "QueryAdvReport Pluck"}});
    return std::unexpected(r.error());
  }
  forms::GoodsReportRespData out;
  // The day is fixed, so a position has one line at most: a page that skips any line has none.
  if (positions.empty() || paging->Offset > 0) return out;

  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  auto lines = GroupedSums<ReportDayGoodsBasic>(channel->Apply(day, t.ChannelID), t.PositionID,
                                                {t.ShowTimes, t.ClickTimes, t.SuccessTimes, t.ShowUsers, t.ClickUsers,
                                                 t.SuccessUsers})
                   .Find();
  if (!lines) return std::unexpected(lines.error());
  InPositionOrder(positions, *lines, [&](const ReportDayGoodsBasic& r) {
    GoodsPosition g = DecodeGoodsPosition(r.PositionID);
    std::string comment = fmt::format("{},商品id({})", g.gift_pack ? "礼包" : "充值", g.goods_id);
    if (g.double_gain) comment += ",双倍获取";
    out.Data.push_back({r.ID, r.PositionID, g.goods_id, r.ShowTimes, r.ClickTimes, r.SuccessTimes, r.ShowUsers,
                        r.ClickUsers, r.SuccessUsers, std::move(comment)});
  });
  return out;
}

}  // namespace plindor::service
