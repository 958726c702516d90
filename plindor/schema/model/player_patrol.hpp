// player_patrol: a player's patrol level, loot and timing, one row per player; part of the
// schema only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerPatrol, "player_patrol",
  ((Playerid,   std::int64_t, "column:playerid;type:bigint(20);primaryKey"))
  ((Level,      std::int32_t, "column:level;type:int(11)"))
  ((Materials,  std::string,  "column:materials;type:text"))
  ((Equipments, std::string,  "column:equipments;type:text"))
  ((CalcItems,  std::string,  "column:calcItems;type:text"))
  ((StartTick,  std::int64_t, "column:startTick;type:bigint(20)"))
  ((TimeLen,    std::int64_t, "column:timeLen;type:bigint(20)"))
  ((MaxTimeLen, std::int64_t, "column:maxTimeLen;type:bigint(20)"))
  ((DayCount,   std::int32_t, "column:dayCount;type:int(11)")));

}  // namespace plindor::model
