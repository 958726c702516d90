// report_level_output: coin and diamond output per level (no day), at most one row per level.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportLevelOutput, "report_level_output",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Level,     std::int64_t, "column:level;type:bigint(20);not null;uniqueIndex:level,priority:1;uniqueIndex:level_2,priority:1"))
  ((ChannelID, std::string,  "column:channel_id;type:varchar(128);uniqueIndex:level_2,priority:2;default:0"))
  ((ServerID,  std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((Coin,      std::int64_t, "column:coin;type:bigint(20)"))
  ((Diamond,   std::int64_t, "column:diamond;type:bigint(20);not null")));

}  // namespace plindor::model
