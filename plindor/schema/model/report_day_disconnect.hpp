// report_day_disconnect: disconnections and reconnections of each day, channel and server, for
// all players and for new, mobile-network and Wi-Fi players (_count events, _users players).
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayDisconnect, "report_day_disconnect",
  ((ID,             std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,           std::string,  "column:date;type:date;not null;index:date,priority:1"))
  ((ChannelID,      std::string,  "column:channel_id;type:varchar(128);index:date,priority:2;default:0"))
  ((ServerID,       std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((DisCount,       std::int64_t, "column:dis_count;type:bigint(20)"))
  ((DisUsers,       std::int64_t, "column:dis_users;type:bigint(20);not null"))
  ((ReCount,        std::int64_t, "column:re_count;type:bigint(20);not null"))
  ((ReUsers,        std::int64_t, "column:re_users;type:bigint(20);not null"))
  ((NewDisCount,    std::int64_t, "column:new_dis_count;type:bigint(20);not null"))
  ((NewDisUsers,    std::int64_t, "column:new_dis_users;type:bigint(20);not null"))
  ((NewReCount,     std::int64_t, "column:new_re_count;type:bigint(20);not null"))
  ((NewReUsers,     std::int64_t, "column:new_re_users;type:bigint(20);not null"))
  ((MobileDisCount, std::int64_t, "column:mobile_dis_count;type:bigint(20);not null"))
  ((MobileDisUsers, std::int64_t, "column:mobile_dis_users;type:bigint(20);not null"))
  ((MobileReCount,  std::int64_t, "column:mobile_re_count;type:bigint(20);not null"))
  ((MobileReUsers,  std::int64_t, "column:mobile_re_users;type:bigint(20)"))
  ((WifiDisCount,   std::int64_t, "column:wifi_dis_count;type:bigint(20);not null"))
  ((WifiDisUsers,   std::int64_t, "column:wifi_dis_users;type:bigint(20);not null"))
  ((WifiReCount,    std::int64_t, "column:wifi_re_count;type:bigint(20);not null"))
  ((WifiReUsers,    std::int64_t, "column:wifi_re_users;type:bigint(20);not null")));

}  // namespace plindor::model
