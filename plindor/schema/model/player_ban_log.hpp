// player_ban_logs: one row per ban event of a player, written outside the back end (the bans
// operators set go to admin_ban_user_log). Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerBanLog, "player_ban_logs",
  ((ID,       std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((ServerID, std::int32_t,  "column:server_id;type:int(11)"))
  ((Playerid, std::int64_t,  "column:playerid;type:bigint(20);not null;index:playerid,priority:1"))
  ((AccID,    std::int64_t,  "column:acc_id;type:bigint(20);not null"))
  ((Ban,      std::int32_t,  "column:ban;type:int(11)"))
  ((Reason,   std::string,   "column:reason;type:varchar(255)"))
  ((Time,     std::int32_t,  "column:time;type:int(11);not null")));

}  // namespace plindor::model
