// cache: the key-value rows behind the report cache, one row per key (plindor/schema/cache_table.hpp
// stores and reads them). Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Cache, "cache",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Key,       std::string,  "column:key;type:varchar(255);not null;uniqueIndex:key,priority:1"))
  ((Value,     std::string,  "column:value;type:json"))
  ((ExpiAt,    std::int64_t, "column:expi_at;type:bigint(20)"))
  ((CreatedAt, orm::Time,    "column:created_at;type:datetime")));

}  // namespace plindor::model
