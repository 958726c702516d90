// tools_restart_log: one row per run of the tool restart script, inserted before the run and
// updated once when it has ended. Record type; a plain value. ip holds any textual IPv6 address.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ToolsRestartLog, "tools_restart_log",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Version,   std::string,  "column:version;type:varchar(128);not null"))
  ((AdminID,   std::int64_t, "column:admin_id;type:bigint(20);not null"))
  ((Username,  std::string,  "column:username;type:varchar(255);not null"))
  ((IP,        std::string,  "column:ip;type:varchar(64);not null"))
  ((UserAgent, std::string,  "column:user_agent;type:varchar(512);not null"))
  ((Command,   std::string,  "column:command;type:varchar(255);not null"))
  ((Stdout,    std::string,  "column:stdout;type:longtext;not null"))
  ((Latency,   std::int64_t, "column:latency;type:bigint(20);not null"))
  ((CreatedAt, orm::Time,    "column:created_at;type:datetime"))
  ((UpdatedAt, orm::Time,    "column:updated_at;type:datetime")));

}  // namespace plindor::model
