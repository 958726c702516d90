// climbfloor: a player's expedition floors on one game server; no primary key, only the player
// index. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Climbfloor, "climbfloor",
  ((Playerid, std::int64_t, "column:playerid;type:bigint(20);index:IDX_climbfloor_playerid,priority:1"))
  ((MaxFloor, std::int32_t, "column:maxFloor;type:int(11)"))
  ((Floors,   std::string,  "column:floors;type:text"))
  ((DayBuy,   std::string,  "column:dayBuy;type:text"))
  ((VipBuff,  std::string,  "column:vipBuff;type:text")));

}  // namespace plindor::model
