// bosswar: the boss war of one game server, a row per day key (year * 1000 + day of the year).
// Kept by the game servers in their own databases. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Bosswar, "bosswar",
  ((ID,            std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((GroupID,       std::int32_t, "column:groupId;type:int(11)"))
  ((AllBoss,       std::string,  "column:allBoss;type:text"))
  ((Fighting,      std::int32_t, "column:fighting;type:int(11)"))
  ((HpUp,          std::int64_t, "column:hpUp;type:bigint(20)"))
  ((AtkUp,         std::int32_t, "column:atkUp;type:int(11)"))
  ((YearDay,       std::int32_t, "column:yearDay;type:int(11)"))
  ((StartTime,     orm::Time,    "column:startTime;type:datetime"))
  ((EndTime,       orm::Time,    "column:endTime;type:datetime"))
  ((EleAtkUp,      std::int32_t, "column:ele_atk_up;type:int(11)"))
  ((GoldEleDefUp,  std::int32_t, "column:gold_ele_def_up;type:int(11)"))
  ((WoodEleDefUp,  std::int32_t, "column:wood_ele_def_up;type:int(11)"))
  ((WaterEleDefUp, std::int32_t, "column:water_ele_def_up;type:int(11)"))
  ((FireEleDefUp,  std::int32_t, "column:fire_ele_def_up;type:int(11)"))
  ((SoilEleDefUp,  std::int32_t, "column:soil_ele_def_up;type:int(11)"))
  ((EleIncLevel,   std::int32_t, "column:ele_inc_level;type:int(11)")));

}  // namespace plindor::model
