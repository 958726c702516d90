#include "plindor/service/core/report_day_basic.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/report_day_basic.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/report_read.hpp"

namespace plindor::service {

const sDayBasic DayBasic;

std::int64_t sDayBasic::GetPlayerCount(std::int64_t serverId, std::string_view date, std::string_view channelId,
                                       std::int32_t flag, std::string_view typ) const {
  auto t = query::Use(config::DB()).ReportDayBasic();
  orm::Do<model::ReportDayBasic> rows = t.Where(t.Date.Eq(std::string(date)));
  if (flag >= 0) rows = rows.Where(t.Flag.Eq(flag));
  rows = Channel.Filter(channelId).Apply(rows, t.ChannelID);
  if (serverId > 0) rows = rows.Where(t.ServerID.Eq(static_cast<std::int32_t>(serverId)));
  auto sums = SumOver(rows, {t.OldCount, t.NewCount, t.ValidCount, t.ActiveCount});
  if (!sums) {
    log::Warn("service GetPlayerCount err:{}", sums.error().message);
    return 0;
  }
  if (typ == "new_count") return sums->NewCount;
  if (typ == "old_count") return sums->OldCount;
  if (typ == "valid_count") return sums->ValidCount;
  if (typ == "active_count") return sums->ActiveCount;
  return 0;
}

}  // namespace plindor::service
