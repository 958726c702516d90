// player_dps: damage-per-second values of players (the index named event_id covers dps); part
// of the schema only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerDp, "player_dps",
  ((ID,       std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Playerid, std::int64_t,  "column:playerid;type:bigint(20);not null"))
  ((Dps,      std::int32_t,  "column:dps;type:int(11);index:event_id,priority:1")));

}  // namespace plindor::model
