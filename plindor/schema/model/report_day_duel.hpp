// report_day_duel: the duel feature's totals of each day, channel and server. `server_id` is
// 64-bit here.
// Filled by the statistics job; the back end only reads it. One server's days sum from
// server_date_sums alone, without reading the rows. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayDuel, "report_day_duel",
  ((ID,               std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,             std::string,  "column:date;type:date;not null;index:date,priority:1;"
                                    "index:server_date_sums,priority:2"))
  ((ChannelID,        std::string,  "column:channel_id;type:varchar(128);index:date,priority:2;default:0;"
                                    "index:server_date_sums,priority:3"))
  ((ServerID,         std::int64_t, "column:server_id;type:bigint(20);not null;index:server_id,priority:1;default:1;"
                                    "index:server_date_sums,priority:1"))
  ((PlayerCount,      std::int64_t, "column:player_count;type:bigint(20);index:server_date_sums,priority:4"))
  ((RefreshCount,     std::int64_t, "column:refresh_count;type:bigint(20);index:server_date_sums,priority:5"))
  ((DuelCount,        std::int64_t, "column:duel_count;type:bigint(20);index:server_date_sums,priority:6"))
  ((DuelFreeCount,    std::int64_t, "column:duel_free_count;type:bigint(20);index:server_date_sums,priority:7"))
  ((DuelBattleCount,  std::int64_t, "column:duel_battle_count;type:bigint(20);index:server_date_sums,priority:8"))
  ((DuelRevengeCount, std::int64_t, "column:duel_revenge_count;type:bigint(20);index:server_date_sums,priority:9"))
  ((BattleAdvCount,   std::int64_t, "column:battle_adv_count;type:bigint(20);index:server_date_sums,priority:10"))
  ((BattleDrillCount, std::int64_t, "column:battle_drill_count;type:bigint(20);index:server_date_sums,priority:11"))
  ((AdjustmentCount,  std::int64_t, "column:adjustment_count;type:bigint(20);index:server_date_sums,priority:12"))
  ((RevengeCount,     std::int64_t, "column:revenge_count;type:bigint(20);index:server_date_sums,priority:13"))
  ((RankingCount,     std::int64_t, "column:ranking_count;type:bigint(20);index:server_date_sums,priority:14"))
  ((AwardCount,       std::int64_t, "column:award_count;type:bigint(20);index:server_date_sums,priority:15")));

}  // namespace plindor::model
