// grandmaster: a player's grandmaster ranked-match state on one game server. Record type; a
// plain value. Its JSON keys are part of the grandmaster view's answer.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Grandmaster, "grandmaster",
  ((ID,              std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Playerid,        std::int64_t, "column:playerid;type:bigint(20);index:IDX_grandmaster_playerid,priority:1"))
  ((JoinTime,        std::string,  "column:joinTime;type:text"))
  ((JoinNum,         std::string,  "column:joinNum;type:text"))
  ((MaxHistoryScore, std::int64_t, "column:maxHistoryScore;type:bigint(20)"))
  ((Season,          std::string,  "column:season;type:text"))
  ((PrevSeason,      std::string,  "column:prevSeason;type:text"))
  ((Worship,         std::string,  "column:worship;type:text"))
  ((IsDisplay,       std::int32_t, "column:isDisplay;type:int(11)"))
  ((DayReward,       std::string,  "column:dayReward;type:text"))
  ((LogIds,          std::string,  "column:logIds;type:text")));

}  // namespace plindor::model
