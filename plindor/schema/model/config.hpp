// config: grouped key-value settings of the game schema; part of the schema only (the back end
// takes its settings from the environment). `Group_`, since Group is a statement operation.
// Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Config, "config",
  ((ID,           std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Group_,       std::string,  "column:group;type:varchar(128);not null;index:group,priority:1"))
  ((Name,         std::string,  "column:name;type:varchar(100)"))
  ((Type,         std::string,  "column:type;type:varchar(32);not null"))
  ((Key,          std::string,  "column:key;type:varchar(100);index:key,priority:1"))
  ((Value,        std::string,  "column:value;type:varchar(500)"))
  ((DefaultValue, std::string,  "column:default_value;type:varchar(500);not null"))
  ((Sort,         std::int32_t, "column:sort;type:int(11);not null"))
  ((Tip,          std::string,  "column:tip;type:varchar(500)"))
  ((IsDefault,    bool,         "column:is_default;type:tinyint(1)"))
  ((Status,       bool,         "column:status;type:tinyint(1);default:1"))
  ((CreatedAt,    orm::Time,    "column:created_at;type:datetime"))
  ((UpdatedAt,    orm::Time,    "column:updated_at;type:datetime")));

}  // namespace plindor::model
