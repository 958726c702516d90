// player_battle_dps: one damage-per-second figure per player; part of the schema only. Record
// type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerBattleDp, "player_battle_dps",
  ((ID,        std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Playerid,  std::int64_t,  "column:playerid;type:bigint(20);not null;uniqueIndex:playerid,priority:1"))
  ((DetailsID, std::int64_t,  "column:details_id;type:bigint(20);not null"))
  ((Dps,       double,        "column:dps;type:decimal(20,2);default:0.00;index:event_id,priority:1")));

}  // namespace plindor::model
