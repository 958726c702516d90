// player_cache: one summary row per player (account, server, level, treasures as JSON), filled
// from outside. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerCache, "player_cache",
  ((ID,           std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Playerid,     std::int64_t,  "column:playerid;type:bigint(20);not null;uniqueIndex:playerid,priority:1"))
  ((AccID,        std::int64_t,  "column:acc_id;type:bigint(20)"))
  ((ServerID,     std::int32_t,  "column:server_id;type:int(11);default:1;index:server_id,priority:1"))
  ((Level,        std::int32_t,  "column:level;type:int(11);index:level,priority:1"))
  ((PassRoom,     std::string,   "column:pass_room;type:json"))
  ((Treasures,    std::string,   "column:treasures;type:json"))
  ((LastSyncTime, std::int64_t,  "column:last_sync_time;type:bigint(20)")));

}  // namespace plindor::model
