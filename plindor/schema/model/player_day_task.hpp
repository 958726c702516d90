// player_day_tasks: a player's daily tasks of one day, as the game keeps them; part of the
// schema only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerDayTask, "player_day_tasks",
  ((ID,       std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Playerid, std::int64_t, "column:playerid;type:bigint(20);index:IDX_player_day_tasks_playerid,priority:1"))
  ((Day,      std::string,  "column:day;type:varchar(20)"))
  ((Process,  std::int32_t, "column:process;type:int(11)"))
  ((Tasks,    std::string,  "column:tasks;type:text"))
  ((Awards,   std::string,  "column:awards;type:text"))
  ((Novice,   std::string,  "column:novice;type:text"))
  ((Pass,     std::string,  "column:pass;type:text")));

}  // namespace plindor::model
