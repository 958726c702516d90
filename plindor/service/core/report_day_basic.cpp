/*
 * Sums daily player counts in two shapes: one chosen column for a single day, or three columns per
 * day for a list of days. Both begin with a date condition, narrow it through the same helper and
 * leave the adding to the database, SumOver giving one record and GroupedSums one line per day.
 * The object keeps nothing between calls.
 */
#include "plindor/service/core/report_day_basic.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/report_day_basic.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/report_read.hpp"
#include "plindor/service/core/shared_read.hpp"

namespace plindor::service {

const sDayBasic DayBasic;

namespace {

// Zero means different things in the two numbers: flag 0 is a real value and filters, while
// serverId 0 adds no condition, so 0 for both reads the flag 0 rows of every server.
template <class T>
Result<orm::Do<model::ReportDayBasic>> Selected(const T& t, orm::Do<model::ReportDayBasic> rows,
                                                std::int64_t serverId, std::string_view channelId, std::int32_t flag) {
  if (flag >= 0) rows = rows.Where(t.Flag.Eq(flag));
  auto channel = Channel.Filter(channelId);
  if (!channel) return std::unexpected(channel.error());
  rows = channel->Apply(rows, t.ChannelID);
  if (serverId > 0) rows = rows.Where(t.ServerID.Eq(serverId));
  return rows;
}

}  // namespace

Result<std::uint64_t> sDayBasic::GetPlayerCount(std::int64_t serverId, std::string_view date,
                                                std::string_view channelId, std::int32_t flag,
                                                std::string_view typ) const {
  auto t = query::Use(config::DB()).ReportDayBasic();
  auto rows = Selected(t, t.Where(t.Date.Eq(std::string(date))), serverId, channelId, flag);
  if (!rows) return std::unexpected(rows.error());
  // All four sums are read before typ is looked at, so an unknown typ still runs the query and can
  // return its error instead of 0.
  auto sums = SumOver(*rows, {t.OldCount, t.NewCount, t.ValidCount, t.ActiveCount});
  if (!sums) {
    log::Warn("service GetPlayerCount err:{}", sums.error().message);
    return std::unexpected(sums.error());
  }
  if (typ == "new_count") return sums->NewCount;
  if (typ == "old_count") return sums->OldCount;
  if (typ == "valid_count") return sums->ValidCount;
  if (typ == "active_count") return sums->ActiveCount;
  return 0;
}

Result<std::map<std::string, DayPlayerCounts, std::less<>>> sDayBasic::GetPlayerCounts(
    std::int64_t serverId, std::span<const std::string> dates, std::string_view channelId, std::int32_t flag) const {
  std::map<std::string, DayPlayerCounts, std::less<>> out;
  // No dates means no statement, so the map is empty even for a channelId the filter would refuse.
  if (dates.empty()) return out;
  auto t = query::Use(config::DB()).ReportDayBasic();
  std::vector<std::string> days(dates.begin(), dates.end());
  auto rows = Selected(t, t.Where(t.Date.In(days)), serverId, channelId, flag);
  if (!rows) return std::unexpected(rows.error());
  auto statement = GroupedSums<model::ReportDayBasic>(*rows, t.Date, {t.OldCount, t.NewCount, t.ActiveCount}).Statement();
  if (!statement) {
    log::Warn("service GetPlayerCounts err:{}", statement.error().message);
    return std::unexpected(statement.error());
  }
  // Every date of a summary export at once: simultaneous downloads share the read.
  auto lines = SharedRead<std::vector<model::ReportDayBasic>>("day player counts", *statement,
                                                              GroupedSums<model::ReportDayBasic>::Read);
  if (!lines) {
    log::Warn("service GetPlayerCounts err:{}", lines.error().message);
    return std::unexpected(lines.error());
  }
  for (const model::ReportDayBasic& r : *lines) {
    // The braces fill DayPlayerCounts by position, new before old, unlike the order of the sums
    // above. ReportDay cuts "2024-03-05T00:00:00+08:00" to "2024-03-05", the key callers look up.
    out.emplace(std::string(ReportDay(r.Date)), DayPlayerCounts{r.NewCount, r.OldCount, r.ActiveCount});
  }
  return out;
}

}  // namespace plindor::service
