// server_deploy: the deploy targets, one per game-server container, with the host's Docker
// Engine address and the paths (never the contents) of its TLS files. Record type; a plain
// value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Maps each deploy target to a typed record whose column tags carry the SQL type, default and
// indexes. Only environment and admin_id are indexed besides the key, and no unique index covers
// container_name, so the declared schema does not stop two rows from naming the same container.
// run_status and deploy_status are separate values, both not null and without a declared default,
// as is created_at. is_mproom defaults to 2 and alarm_switch to 1, so a zero in either is not the
// same as an unset column.
PLINDOR_TABLE(ServerDeploy, "server_deploy",
  ((ID,            std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Environment,   std::string,  "column:environment;type:varchar(64);not null;index:environment,priority:1"))
  ((AdminID,       std::int64_t, "column:admin_id;type:bigint(20);index:admin_id,priority:1"))
  ((GroupID,       std::int32_t, "column:group_id;type:int(11);not null;default:1"))
  ((ServerType,    std::string,  "column:server_type;type:varchar(128);not null"))
  ((ContainerName, std::string,  "column:container_name;type:varchar(255);not null"))
  ((Name,          std::string,  "column:name;type:varchar(255);not null"))
  ((DockerAddr,    std::string,  "column:docker_addr;type:varchar(255);not null"))
  ((CaPem,         std::string,  "column:ca_pem;type:varchar(255);not null"))
  ((CertPem,       std::string,  "column:cert_pem;type:varchar(255);not null"))
  ((KeyPem,        std::string,  "column:key_pem;type:varchar(255);not null"))
  ((Remark,        std::string,  "column:remark;type:varchar(255);not null"))
  ((RunStatus,     std::int32_t, "column:run_status;type:int(11);not null"))
  ((LastSyncAt,    orm::Time,    "column:last_sync_at;type:datetime"))
  ((DeployStatus,  std::int32_t, "column:deploy_status;type:int(11);not null"))
  ((CreatedAt,     orm::Time,    "column:created_at;type:datetime;not null"))
  ((AlarmSwitch,   std::int64_t, "column:alarm_switch;type:bigint(20);default:1"))
  ((IsMproom,      std::int32_t, "column:is_mproom;type:int(11);default:2")));

}  // namespace plindor::model
