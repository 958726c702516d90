// login_logs: one row per step of a player's login, kept in monthly tables
// (login_logs_<yyyymm>, routed by the period a request asks about). Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Maps a login step with several indexes that hold much the same columns in different orders. In
// event_server_user_idx the event leads, then event time, server and user, which suits one event
// over a period. In event_at_cost_idx the event time leads, then event, server, user and CostTime,
// so costs can be read from the index alone. A query that also needs ChannelID or Flag goes back
// to the rows. For cohorts, create_event_id_at_idx starts with UserCreatedAt. The table has no
// date column, so a day has to be expressed as a range of EventAt.
PLINDOR_TABLE(LoginLog, "login_logs",
  ((ID,            std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,        std::uint64_t, "column:user_id;type:bigint(20) unsigned;not null;index:user_id,priority:1;"
                                  "index:event_server_user_idx,priority:4;index:event_at_cost_idx,priority:4"))
  ((ServerID,      std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1;"
                                  "index:event_server_user_idx,priority:3;index:event_at_cost_idx,priority:3"))
  ((EventID,       std::uint32_t, "column:event_id;type:int(11) unsigned;not null;index:create_event_id_at_idx,priority:2;"
                                  "index:event_at_idex,priority:2;index:event_id,priority:1;index:event_server_user_idx,priority:1;"
                                  "index:event_at_cost_idx,priority:2"))
  ((UserCreatedAt, std::uint32_t, "column:user_created_at;type:int(11) unsigned;not null;"
                                  "index:create_event_id_at_idx,priority:1;index:user_created_at,priority:1"))
  ((EventAt,       std::uint32_t, "column:event_at;type:int(11) unsigned;not null;index:create_event_id_at_idx,priority:3;"
                                  "index:event_at_idex,priority:1;index:event_at,priority:1;"
                                  "index:event_server_user_idx,priority:2;index:event_at_cost_idx,priority:1"))
  ((CostTime,      std::uint64_t, "column:cost_time;type:bigint(20) unsigned;not null;index:event_at_cost_idx,priority:5"))
  ((ChannelID,     std::string,   "column:channel_id;type:varchar(128);index:channel_id,priority:1;default:0"))
  ((Flag,          std::int32_t,  "column:flag;type:int(11)")));

}  // namespace plindor::model
