// report_day_boss: the boss fight of each day, channel and server; `exchange_data` is a JSON
// object of integer keys and counts.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayBoss, "report_day_boss",
  ((ID,             std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,           std::string,  "column:date;type:date;not null;index:date,priority:1"))
  ((ChannelID,      std::string,  "column:channel_id;type:varchar(128);index:date,priority:2;default:0"))
  ((ServerID,       std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((PlayerCount,    std::int64_t, "column:player_count;type:bigint(20)"))
  ((ChallengeCount, std::int64_t, "column:challenge_count;type:bigint(20);not null"))
  ((MaxStage,       std::int64_t, "column:max_stage;type:bigint(20)"))
  ((ReviveCount,    std::int64_t, "column:revive_count;type:bigint(20)"))
  ((ExchangeData,   std::string,  "column:exchange_data;type:mediumtext"))
  ((RepelCount,     std::int32_t, "column:repel_count;type:int(11)"))
  ((AwardCount,     std::int32_t, "column:award_count;type:int(11)"))
  ((MinuteMix1,     std::int64_t, "column:minute_mix1;type:bigint(20);not null"))
  ((MinuteMix2,     std::int64_t, "column:minute_mix2;type:bigint(20);not null"))
  ((MinuteMix3,     std::int64_t, "column:minute_mix3;type:bigint(20);not null"))
  ((TotalMinute,    std::int64_t, "column:total_minute;type:bigint(20);not null")));

}  // namespace plindor::model
