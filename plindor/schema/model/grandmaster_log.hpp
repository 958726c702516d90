// grandmaster_logs: one row per ranked-match event, kept in monthly tables
// (grandmaster_logs_<yyyymm>, routed by the period a request asks about). The day's distributions
// (waves, seconds, dans) read date_event_server_idx alone, never the rows. Record type; a plain
// value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Maps a ranked-match event so that daily figures can be answered from one wide index. Its
// priorities, scattered over the fields, give the order date, event, server, user, event time, dan
// score, waves, battle seconds. Fixing date and event therefore narrows the scan, and the
// remaining parts supply the values. MatchSeconds and ChannelID are not in that index, so a query
// that touches either must go back to the rows. Date may be null, and such a row never matches a
// date filter. For one user's events over time, user_id_2 orders by user, then event time.
PLINDOR_TABLE(GrandmasterLog, "grandmaster_logs",
  ((ID,            std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,        std::uint64_t, "column:user_id;type:bigint(20) unsigned;not null;index:user_id,priority:1;"
                                  "index:user_id_2,priority:1;index:date_event_server_idx,priority:4"))
  ((ServerID,      std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1;"
                                  "index:date_event_server_idx,priority:3"))
  ((ChannelID,     std::string,   "column:channel_id;type:varchar(128);index:channel_id,priority:1;default:0"))
  ((EventID,       std::uint32_t, "column:event_id;type:int(11) unsigned;not null;index:event_at_idex,priority:2;"
                                  "index:event_id,priority:1;index:create_event_id_at_idx,priority:1;"
                                  "index:date_event_server_idx,priority:2"))
  ((MatchSeconds,  std::int64_t,  "column:match_seconds;type:bigint(20)"))
  ((DanScore,      std::int64_t,  "column:dan_score;type:bigint(20);index:date_event_server_idx,priority:6"))
  ((BattleWaves,   std::int64_t,  "column:battle_waves;type:bigint(20);index:date_event_server_idx,priority:7"))
  ((BattleSeconds, std::int64_t,  "column:battle_seconds;type:bigint(20);index:date_event_server_idx,priority:8"))
  ((Date,          std::string,   "column:date;type:date;index:date,priority:1;index:date_event_server_idx,priority:1"))
  ((EventAt,       std::uint32_t, "column:event_at;type:int(11) unsigned;not null;index:user_id_2,priority:2;"
                                  "index:event_at_idex,priority:1;index:create_event_id_at_idx,priority:2;"
                                  "index:date_event_server_idx,priority:5")));

}  // namespace plindor::model
