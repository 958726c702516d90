// report_day_have_roles: how many players own how many roles, per day, channel and server, as
// a JSON object in `data` from a number of roles (as text) to a number of players.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayHaveRole, "report_day_have_roles",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,      std::string,  "column:date;type:date;not null;index:date,priority:1"))
  ((ChannelID, std::string,  "column:channel_id;type:varchar(128);index:date,priority:2;default:0"))
  ((ServerID,  std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((Data,      std::string,  "column:data;type:json")));

}  // namespace plindor::model
