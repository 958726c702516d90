// curiomake: a player's curio feature state on one game server, one row per player. Record
// type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Curiomake, "curiomake",
  ((Playerid,         std::int64_t, "column:playerid;type:bigint(20);primaryKey"))
  ((Silver,           std::int64_t, "column:silver;type:bigint(20)"))
  ((TotalSilver,      std::int64_t, "column:totalSilver;type:bigint(20)"))
  ((Energy,           std::string,  "column:energy;type:text"))
  ((CombineBox,       std::string,  "column:combineBox;type:text"))
  ((CombineReward,    std::string,  "column:combineReward;type:text"))
  ((OutBox,           std::string,  "column:outBox;type:text"))
  ((Curios,           std::string,  "column:curios;type:text"))
  ((Shows,            std::string,  "column:shows;type:text"))
  ((Event,            std::string,  "column:event;type:text"))
  ((Exchange,         std::string,  "column:exchange;type:text"))
  ((LastDrawBaseTick, std::int64_t, "column:lastDrawBaseTick;type:bigint(20)"))
  ((StartTick,        std::int64_t, "column:startTick;type:bigint(20)")));

}  // namespace plindor::model
