// server_deploy_log: one row per deployment or stop of a game-server container, inserted when an
// operator starts it and updated by the dispatch and by the script's callback. Record type; a
// plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ServerDeployLog, "server_deploy_log",
  ((ID,            std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((AdminID,       std::int64_t, "column:admin_id;type:bigint(20);index:admin_id,priority:1"))
  ((DeployID,      std::int64_t, "column:deploy_id;type:bigint(20);not null"))
  ((TraceID,       std::string,  "column:trace_id;type:varchar(255);not null"))
  ((BatchID,       std::string,  "column:batch_id;type:varchar(255);not null"))
  ((ContainerName, std::string,  "column:container_name;type:varchar(255)"))
  ((Name,          std::string,  "column:name;type:varchar(255)"))
  ((PublishType,   std::int32_t, "column:publish_type;type:int(11);default:1"))
  ((Version,       std::string,  "column:version;type:varchar(255)"))
  ((Extra,         std::string,  "column:extra;type:json"))
  ((LogFile,       std::string,  "column:log_file;type:varchar(255)"))
  ((ErrorMsg,      std::string,  "column:error_msg;type:mediumtext"))
  ((Status,        std::int32_t, "column:status;type:int(11);not null;default:1"))
  ((EndAt,         orm::Time,    "column:end_at;type:datetime"))
  ((CreatedAt,     orm::Time,    "column:created_at;type:datetime;not null")));

}  // namespace plindor::model
