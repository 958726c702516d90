/*
 * Reads two daily reports from the statistics tables: the treasure chest rows as stored, and the
 * disconnect counters added up per date. Both pass the server id through ServerOf and filter by it
 * when the result is above zero, sort newest first and tidy the date texts before returning. A
 * failed argument check or read comes back as the error, without partial rows.
 */
#include "plindor/service/features/feature_reports.hpp"

#include "plindor/config/db.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/report_read.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/utility/date.hpp"

namespace plindor::service {

using model::ReportDayDisconnect;
using model::ReportDayTreasureChest;

const sFeatureReports FeatureReports;

Result<std::vector<ReportDayTreasureChest>> sFeatureReports::QueryTreasureChestList(
    forms::TreasureChestReportReq req) const {
  // Each empty bound is filled from the clock, not from the other bound. With both empty on the
  // 10th, the range covers the 3rd to the 9th, as the end is excluded below.
  if (req.Day.empty()) req.Day = utility::Format(FromSystemClock(now_()) - std::chrono::hours(24 * 7));
  if (req.EndDay.empty()) req.EndDay = utility::Format(FromSystemClock(now_()));
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayTreasureChest();
  orm::Do<ReportDayTreasureChest> rows = t.Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay));
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  auto found = rows.Order(t.Date.Desc()).Find();
  if (!found) return std::unexpected(found.error());
  for (ReportDayTreasureChest& r : *found) r.Date = WithoutMidnightSuffix(r.Date);
  return found;
}

Result<DisconnectDays> sFeatureReports::QueryDisconnectList(const forms::DisconnectListReq& req) const {
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayDisconnect();
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  orm::Do<ReportDayDisconnect> rows =
      channel->Apply(orm::Do<ReportDayDisconnect>(t), t.ChannelID).Where(t.Date.Between(req.Day, req.EndDay));
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  // The channel and server conditions are set before grouping, so just the matching rows enter the
  // sums. Without a server condition, a date's line adds up its rows over the servers.
  auto days = GroupedSums<ReportDayDisconnect>(
                  rows, t.Date,
                  {t.DisCount, t.DisUsers, t.ReCount, t.ReUsers, t.NewDisCount, t.NewDisUsers, t.NewReCount,
                   t.NewReUsers, t.MobileDisCount, t.MobileDisUsers, t.MobileReCount, t.MobileReUsers, t.WifiDisCount,
                   t.WifiDisUsers, t.WifiReCount, t.WifiReUsers})
                  .Order(t.Date, Direction::Descending)
                  .Find();
  if (!days) return std::unexpected(days.error());
  DisconnectDays out{std::move(*days), 0};
  for (ReportDayDisconnect& r : out.rows) r.Date = std::string(ReportDay(r.Date));
  out.total = static_cast<std::int64_t>(out.rows.size());
  return out;
}

}  // namespace plindor::service
