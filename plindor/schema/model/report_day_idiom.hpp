// report_day_idiom: the idiom game of each day, channel and server; `gear_data` is a JSON array
// of {"GearId", "Count"}.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayIdiom, "report_day_idiom",
  ((ID,            std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,          std::string,  "column:date;type:date;not null;index:date,priority:1"))
  ((ChannelID,     std::string,  "column:channel_id;type:varchar(128);index:date,priority:2;default:0"))
  ((ServerID,      std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((PlayerCount,   std::int64_t, "column:player_count;type:bigint(20)"))
  ((BreakCount,    std::int64_t, "column:break_count;type:bigint(20)"))
  ((TipsCount,     std::int64_t, "column:tips_count;type:bigint(20)"))
  ((IntegralCount, std::int64_t, "column:integral_count;type:bigint(20)"))
  ((GearData,      std::string,  "column:gear_data;type:mediumtext"))
  ((ReceiveCount,  std::int64_t, "column:receive_count;type:bigint(20)"))
  ((InkAdvCount,   std::int64_t, "column:ink_adv_count;type:bigint(20)"))
  ((InkDrillCount, std::int64_t, "column:ink_drill_count;type:bigint(20)"))
  ((RankingCount,  std::int64_t, "column:ranking_count;type:bigint(20)"))
  ((AwardCount,    std::int64_t, "column:award_count;type:bigint(20)")));

}  // namespace plindor::model
