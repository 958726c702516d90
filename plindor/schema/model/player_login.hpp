// player_logins: login counts of players; part of the schema only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerLogin, "player_logins",
  ((ID,       std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Playerid, std::int64_t,  "column:playerid;type:bigint(20);not null"))
  ((Times,    std::int32_t,  "column:times;type:int(11)")));

}  // namespace plindor::model
