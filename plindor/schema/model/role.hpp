// role: roles with data scopes of the game schema, unrelated to the operators' admin_role; part
// of the schema only. `status` is one character, "1" by default. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Role, "role",
  ((ID,                std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Name,              std::string,  "column:name;type:varchar(32);not null"))
  ((Key,               std::string,  "column:key;type:varchar(128);not null"))
  ((DataScope,         bool,         "column:data_scope;type:tinyint(1);default:1"))
  ((MenuCheckStrictly, bool,         "column:menu_check_strictly;type:tinyint(1);default:1"))
  ((DeptCheckStrictly, bool,         "column:dept_check_strictly;type:tinyint(1);default:1"))
  ((Remark,            std::string,  "column:remark;type:varchar(255)"))
  ((Sort,              std::int32_t, "column:sort;type:int(11);not null"))
  ((Status,            std::string,  "column:status;type:char(1);not null;default:1"))
  ((CreatedAt,         orm::Time,    "column:created_at;type:datetime"))
  ((UpdatedAt,         orm::Time,    "column:updated_at;type:datetime")));

}  // namespace plindor::model
