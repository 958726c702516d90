// report_day_treasure: treasures of each day, channel and server; `output` is a JSON array of
// {"item_id", "total_count"}.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayTreasure, "report_day_treasure",
  ((ID,          std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,        std::string,  "column:date;type:date;not null;index:date,priority:1"))
  ((ChannelID,   std::string,  "column:channel_id;type:varchar(128);index:date,priority:2;default:0"))
  ((ServerID,    std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((PlayerCount, std::int64_t, "column:player_count;type:bigint(20);not null"))
  ((Output,      std::string,  "column:output;type:json")));

}  // namespace plindor::model
