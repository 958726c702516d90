// processaward: a player's progress awards, one row per player; part of the schema only. Record
// type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Processaward, "processaward",
  ((Playerid, std::int64_t, "column:playerid;type:bigint(20);primaryKey"))
  ((Awards,   std::string,  "column:awards;type:text")));

}  // namespace plindor::model
