// lady38rank2: a seasonal event's ranking; the key is the last column. Part of the schema only.
// Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Lady38rank2, "lady38rank2",
  ((Mingci, std::int64_t, "column:mingci;type:bigint(20)"))
  ((Score,  std::int64_t, "column:score;type:bigint(20)"))
  ((ID,     std::int32_t, "column:id;type:int(11);primaryKey;autoIncrement:true")));

}  // namespace plindor::model
