// server_option: the game servers that the console's selectors list, in the back-end database;
// server_id is the game-server number. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ServerOption, "server_option",
  ((ID,       std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Name,     std::string,  "column:name;type:varchar(128);not null;index:name,priority:1"))
  ((ServerID, std::int32_t, "column:server_id;type:int(11);index:server_id,priority:1"))
  ((DbID,     std::int32_t, "column:db_id;type:int(11)")));

}  // namespace plindor::model
