// roles_logs: per day, channel and server, a JSON object of hero role id to count. Record type;
// a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(RolesLog, "roles_logs",
  ((ID,        std::int32_t, "column:id;type:int(11);primaryKey;autoIncrement:true"))
  ((Date,      std::string,  "column:date;type:date;not null;index:date,priority:1"))
  ((ChannelID, std::string,  "column:channel_id;type:varchar(128);index:date,priority:2;default:0"))
  ((ServerID,  std::int32_t, "column:server_id;type:int(11);not null;default:1"))
  ((Collect,   std::string,  "column:collect;type:text;not null")));

}  // namespace plindor::model
