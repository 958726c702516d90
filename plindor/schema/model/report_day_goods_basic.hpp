// report_day_goods_basic: shows, clicks and purchases of one shop offer per day, channel and
// server; `position_id` packs the offer's kind, double gain and goods id.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayGoodsBasic, "report_day_goods_basic",
  ((ID,           std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Date,         std::string,   "column:date;type:date;not null;uniqueIndex:date,priority:1"))
  ((PositionID,   std::uint64_t, "column:position_id;type:bigint(20) unsigned;not null;uniqueIndex:date,priority:2"))
  ((ChannelID,    std::string,   "column:channel_id;type:varchar(128);uniqueIndex:date,priority:3;default:0"))
  ((ServerID,     std::int32_t,  "column:server_id;type:int(11);not null;uniqueIndex:date,priority:4;index:server_id,priority:1;default:1"))
  ((Name,         std::string,   "column:name;type:varchar(64);not null"))
  ((ShowTimes,    std::uint64_t, "column:show_times;type:bigint(20) unsigned;not null"))
  ((ClickTimes,   std::uint64_t, "column:click_times;type:bigint(20) unsigned;not null"))
  ((SuccessTimes, std::uint64_t, "column:success_times;type:bigint(20) unsigned;not null"))
  ((ShowUsers,    std::uint64_t, "column:show_users;type:bigint(20) unsigned;not null"))
  ((ClickUsers,   std::uint64_t, "column:click_users;type:bigint(20) unsigned;not null"))
  ((SuccessUsers, std::uint64_t, "column:success_users;type:bigint(20) unsigned;not null"))
  ((CreatedAt,    std::uint32_t, "column:created_at;type:int(10) unsigned;not null"))
  ((UpdatedAt,    std::uint32_t, "column:updated_at;type:int(10) unsigned;not null")));

}  // namespace plindor::model
