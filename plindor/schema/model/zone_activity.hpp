// zone_activity: a player's zone activities on one game server; `bonusProperties` is JSON keyed
// "<chapter>_<difficulty>". The column `activtiys` is spelled so. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ZoneActivity, "zone_activity",
  ((Playerid,        std::int64_t, "column:playerid;type:bigint(20);primaryKey"))
  ((Activtiys,       std::string,  "column:activtiys;type:text"))
  ((BonusProperties, std::string,  "column:bonusProperties;type:text"))
  ((EndLess,         std::string,  "column:endLess;type:text"))
  ((VipBuff,         std::string,  "column:vipBuff;type:text"))
  ((Boss,            std::string,  "column:boss;type:text")));

}  // namespace plindor::model
