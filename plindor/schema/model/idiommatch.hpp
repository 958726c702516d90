// idiommatch: a player's idiom game state on one game server, one row per player; `score` is
// the JSON score record. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Idiommatch, "idiommatch",
  ((Playerid,        std::int64_t, "column:playerid;type:bigint(20);primaryKey"))
  ((Ink,             std::string,  "column:ink;type:text"))
  ((Score,           std::string,  "column:score;type:text"))
  ((Scene,           std::string,  "column:scene;type:text"))
  ((IdiomRewards,    std::string,  "column:idiomRewards;type:text"))
  ((IdiomPreRewards, std::string,  "column:idiomPreRewards;type:text"))
  ((StartTick,       std::int64_t, "column:startTick;type:bigint(20)")));

}  // namespace plindor::model
