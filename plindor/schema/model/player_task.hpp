// player_task: a player's tasks, one row per player; part of the schema only. Record type; a
// plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerTask, "player_task",
  ((Playerid,  std::int64_t, "column:playerid;type:bigint(20);primaryKey"))
  ((Task,      std::string,  "column:task;type:text"))
  ((Materials, std::string,  "column:materials;type:text"))
  ((Funs,      std::string,  "column:funs;type:text")));

}  // namespace plindor::model
