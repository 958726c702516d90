// report_day_grandmaster: ranked matches of each day, channel and server.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayGrandmaster, "report_day_grandmaster",
  ((ID,               std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,             std::string,  "column:date;type:date;not null;index:date,priority:1"))
  ((ChannelID,        std::string,  "column:channel_id;type:varchar(128);index:date,priority:2;default:0"))
  ((ServerID,         std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((PlayerCount,      std::int64_t, "column:player_count;type:bigint(20);not null"))
  ((OpenPlayerCount,  std::int64_t, "column:open_player_count;type:bigint(20)"))
  ((PartCount,        std::int64_t, "column:part_count;type:bigint(20)"))
  ((AllMatchSeconds,  std::int64_t, "column:all_match_seconds;type:bigint(20)"))
  ((LeaveUsers,       std::int64_t, "column:leave_users;type:bigint(20)"))
  ((BattleWavesCount, std::int64_t, "column:battle_waves_count;type:bigint(20)"))
  ((AllBattleSeconds, std::int64_t, "column:all_battle_seconds;type:bigint(20)")));

}  // namespace plindor::model
