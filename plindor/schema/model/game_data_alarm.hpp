// game_data_alarm: alarms raised on players' game data, filled from outside. Record type; a
// plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Keeps one alarm per row, with separate single-column indexes on player, server, Time and
// CreatedAt; no index combines them. Time is a plain 64-bit number while CreatedAt is a date-time,
// so the two cannot be compared without conversion. Msg is the one column that may be null besides
// none of the keys.
PLINDOR_TABLE(GameDataAlarm, "game_data_alarm",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((PlayerID,  std::int64_t, "column:player_id;type:bigint(20);not null;index:game_data_alarm_player_id_index,priority:1"))
  ((Attrs,     std::string,  "column:attrs;type:varchar(255);not null"))
  ((ServerID,  std::int32_t, "column:server_id;type:int(11);not null;index:game_data_alarm_server_id_index,priority:1"))
  ((Msg,       std::string,  "column:msg;type:text"))
  ((Time,      std::int64_t, "column:time;type:bigint(20);not null;index:game_data_alarm_time_index,priority:1"))
  ((Module,    std::string,  "column:module;type:varchar(255);not null"))
  ((CreatedAt, orm::Time,    "column:created_at;type:datetime;not null;index:game_data_alarm__index,priority:1")));

}  // namespace plindor::model
