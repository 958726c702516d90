// report_day_expedition: the expedition feature of each day, channel and server; `fail_data` is
// a JSON array of failures per floor, `output_data` a JSON object of integer keys and counts.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayExpedition, "report_day_expedition",
  ((ID,              std::int64_t,  "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,            std::string,   "column:date;type:date;not null;primaryKey;index:date,priority:1"))
  ((ChannelID,       std::string,   "column:channel_id;type:varchar(128);index:date,priority:2;default:0"))
  ((ServerID,        std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((PlayerCount,     std::uint64_t, "column:player_count;type:bigint(20) unsigned"))
  ((BreakCount,      std::int64_t,  "column:break_count;type:bigint(20)"))
  ((FailData,        std::string,   "column:fail_data;type:mediumtext"))
  ((SweepCount,      std::int64_t,  "column:sweep_count;type:bigint(20)"))
  ((StarsAdvCount,   std::int64_t,  "column:stars_adv_count;type:bigint(20)"))
  ((StarsDrillCount, std::int64_t,  "column:stars_drill_count;type:bigint(20)"))
  ((OutputData,      std::string,   "column:output_data;type:mediumtext")));

}  // namespace plindor::model
