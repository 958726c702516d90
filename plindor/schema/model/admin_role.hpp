// admin_role: operator roles and the permissions they grant. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Stores a role with its permissions as one JSON document, so the server rejects text that is not
// valid JSON, an empty string included. The unique index on key makes a second role with the same
// key fail, while names may repeat.
PLINDOR_TABLE(AdminRole, "admin_role",
  ((ID,          std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Name,        std::string,  "column:name;type:varchar(32);not null"))
  ((Key,         std::string,  "column:key;type:varchar(128);not null;uniqueIndex:key,priority:1"))
  ((Permissions, std::string,  "column:permissions;type:json"))
  ((Remark,      std::string,  "column:remark;type:varchar(255)"))
  ((Sort,        std::int32_t, "column:sort;type:int(11);not null"))
  ((Status,      std::int32_t, "column:status;type:int(11);not null;default:1"))
  ((CreatedAt,   orm::Time,    "column:created_at;type:datetime"))
  ((UpdatedAt,   orm::Time,    "column:updated_at;type:datetime")));

}  // namespace plindor::model
