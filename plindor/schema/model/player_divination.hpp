// player_divination: a player's divination state, one row per player; part of the schema only.
// Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerDivination, "player_divination",
  ((Playerid,  std::int64_t, "column:playerid;type:bigint(20);primaryKey"))
  ((DvnStatis, std::string,  "column:dvnStatis;type:text"))
  ((DvnBuff,   std::string,  "column:dvnBuff;type:text")));

}  // namespace plindor::model
