// report_day_adv_basic: shows, clicks and rewards of the ads of one position, per day, channel,
// server and flag, as times and as distinct players.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayAdvBasic, "report_day_adv_basic",
  ((ID,          std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Date,        std::string,   "column:date;type:date;not null;uniqueIndex:date,priority:1;index:date_2,priority:1"))
  ((PositionID,  std::uint64_t, "column:position_id;type:bigint(20) unsigned;not null;uniqueIndex:date,priority:2;index:date_2,priority:2"))
  ((ChannelID,   std::string,   "column:channel_id;type:varchar(128);uniqueIndex:date,priority:3;default:0"))
  ((ServerID,    std::int32_t,  "column:server_id;type:int(11);not null;uniqueIndex:date,priority:4;index:server_id,priority:1;default:1"))
  ((Flag,        std::int32_t,  "column:flag;type:int(11);uniqueIndex:date,priority:5"))
  ((Name,        std::string,   "column:name;type:varchar(64);not null"))
  ((ShowTimes,   std::uint64_t, "column:show_times;type:bigint(20) unsigned;not null"))
  ((ClickTimes,  std::uint64_t, "column:click_times;type:bigint(20) unsigned;not null"))
  ((RewardTimes, std::uint64_t, "column:reward_times;type:bigint(20) unsigned;not null"))
  ((ShowUsers,   std::uint64_t, "column:show_users;type:bigint(20) unsigned;not null"))
  ((ClickUsers,  std::uint64_t, "column:click_users;type:bigint(20) unsigned;not null"))
  ((RewardUsers, std::uint64_t, "column:reward_users;type:bigint(20) unsigned;not null"))
  ((CreatedAt,   std::uint64_t, "column:created_at;type:bigint(20) unsigned;not null"))
  ((UpdatedAt,   std::uint64_t, "column:updated_at;type:bigint(20) unsigned;not null")));

}  // namespace plindor::model
