// gem_stat: gem figures per day, server and equipment part, filled from outside. Record type; a
// plain value. Its JSON keys are part of the gem part statistics' answer.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(GemStat, "gem_stat",
  ((ID,       std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((ServerID, std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((Part,     std::int64_t,  "column:part;type:bigint(20);not null"))
  ((Slot1,    std::int64_t,  "column:slot1;type:bigint(20);not null"))
  ((Slot2,    std::int64_t,  "column:slot2;type:bigint(20);not null"))
  ((Slot3,    std::int64_t,  "column:slot3;type:bigint(20);not null"))
  ((Slot4,    std::int64_t,  "column:slot4;type:bigint(20);not null"))
  ((Lv1,      std::int64_t,  "column:lv1;type:bigint(20);not null"))
  ((Lv2,      std::int64_t,  "column:lv2;type:bigint(20);not null"))
  ((Lv3,      std::int64_t,  "column:lv3;type:bigint(20);not null"))
  ((Lv4,      std::int64_t,  "column:lv4;type:bigint(20);not null"))
  ((Lv5,      std::int64_t,  "column:lv5;type:bigint(20);not null"))
  ((Lv6,      std::int64_t,  "column:lv6;type:bigint(20);not null"))
  ((Date,     std::string,   "column:date;type:date;not null;index:date,priority:1")));

}  // namespace plindor::model
