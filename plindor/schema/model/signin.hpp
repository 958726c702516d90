// signin: a player's sign-ins on one game server; `sign` is JSON {"time", "count"}. Record type;
// a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Signin, "signin",
  ((Playerid, std::int64_t, "column:playerid;type:bigint(20);primaryKey"))
  ((Sign,     std::string,  "column:sign;type:text")));

}  // namespace plindor::model
