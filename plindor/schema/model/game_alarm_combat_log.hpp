// game_alarm_combat_logs: one row per combat alarm raised for a player (the cheating alarm
// list); the month is a column, not a table. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Holds one combat alarm with its measured figures and two JSON documents carried as plain
// strings, which MySQL accepts only if they parse as JSON. The priorities, not the order of the
// fields, shape the shared index: server_id comes first and player_id second. A filter on server 3
// and player 70 uses both parts, while a filter on the player alone needs the separate player
// index. OriginID is indexed but not unique, so the table itself admits two rows for one origin.
// YearMonth has no index, but CreatedAt does.
PLINDOR_TABLE(GameAlarmCombatLog, "game_alarm_combat_logs",
  ((ID,         std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((OriginID,   std::int64_t, "column:origin_id;type:bigint(20);not null;index:game_alarm_combat_logs_origin_id_index,priority:1"))
  ((OriginTime, std::string,  "column:origin_time;type:varchar(255);not null"))
  ((YearMonth,  std::string,  "column:year_month;type:varchar(255);not null"))
  ((PlayerID,   std::int64_t, "column:player_id;type:bigint(20);not null;"
                              "index:game_alarm_combat_logs_server_id_player_id_index,priority:2;"
                              "index:game_alarm_combat_logs_player_id_index,priority:1"))
  ((ServerID,   std::int32_t, "column:server_id;type:int(11);not null;"
                              "index:game_alarm_combat_logs_server_id_player_id_index,priority:1;"
                              "index:game_alarm_combat_logs_server_id_index,priority:1"))
  ((Dps,        double,       "column:dps;type:double;not null"))
  ((Rate,       double,       "column:rate;type:double;not null"))
  ((Valuation,  double,       "column:valuation;type:double;not null"))
  ((Damage,     double,       "column:damage;type:double;not null"))
  ((Ratio,      double,       "column:ratio;type:double;not null;index:game_alarm_combat_logs_ratio_index,priority:1"))
  ((AlarmData,  std::string,  "column:alarm_data;type:json;not null"))
  ((RoleInfo,   std::string,  "column:role_info;type:json;not null"))
  ((CreatedAt,  orm::Time,    "column:created_at;type:datetime;not null;index:game_alarm_combat_logs_created_at_index,priority:1")));

}  // namespace plindor::model
