// admin_logs: the operators' recorded requests, stored by an outside consumer. Record type; a
// plain value. The operation log cuts each text of a record to its column here, so that a strict
// server stores it; access_ip holds any IPv6 text.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(AdminLog, "admin_logs",
  ((ID,           std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Environment,  std::string,  "column:environment;type:varchar(64);not null;index:environment,priority:1"))
  ((AdminID,      std::int64_t, "column:admin_id;type:bigint(20);index:admin_id,priority:1"))
  ((AppID,        std::string,  "column:app_id;type:varchar(128);index:app_id,priority:1"))
  ((UserAgent,    std::string,  "column:user_agent;type:varchar(512);not null"))
  ((Method,       std::string,  "column:method;type:varchar(64);not null"))
  ((URL,          std::string,  "column:url;type:text;not null"))
  ((Host,         std::string,  "column:host;type:text;not null"))
  ((Path,         std::string,  "column:path;type:text;not null"))
  ((GetData,      std::string,  "column:get_data;type:json"))
  ((PostData,     std::string,  "column:post_data;type:mediumtext"))
  ((HeaderData,   std::string,  "column:header_data;type:json"))
  ((AccessIP,     std::string,  "column:access_ip;type:varchar(64);not null"))
  ((StatusCode,   std::int32_t, "column:status_code;type:int(11);not null"))
  ((ErrorMessage, std::string,  "column:error_message;type:varchar(255)"))
  ((Data,         std::string,  "column:data;type:mediumtext;not null"))
  ((Latency,      std::int32_t, "column:latency;type:int(11)"))
  ((Timestamp,    orm::Time,    "column:timestamp;type:datetime;not null"))
  ((CreatedAt,    orm::Time,    "column:created_at;type:datetime;not null"))
  ((Name,         std::string,  "column:name;type:varchar(255)"))
  ((Remark,       std::string,  "column:remark;type:text")));

}  // namespace plindor::model
