// grandmaster_match: how many times each number of seconds occurred per grandmaster match type,
// filled from outside. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(GrandmasterMatch, "grandmaster_match",
  ((ID,      std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Type,    std::int32_t,  "column:type;type:int(11);index:type,priority:1;default:1"))
  ((Seconds, std::int64_t,  "column:seconds;type:bigint(20)"))
  ((Times,   std::int64_t,  "column:times;type:bigint(20)")));

}  // namespace plindor::model
