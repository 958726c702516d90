// idiom_logs: one row per event of the idiom game. Declared only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(IdiomLog, "idiom_logs",
  ((ID,        std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,    std::uint64_t, "column:user_id;type:bigint(20) unsigned;not null"))
  ((ServerID,  std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((EventID,   std::int32_t,  "column:event_id;type:int(11);index:event_id,priority:1"))
  ((Counter,   std::int32_t,  "column:counter;type:int(11)"))
  ((CostType,  std::int32_t,  "column:cost_type;type:int(11)"))
  ((Date,      std::string,   "column:date;type:date;not null;index:date,priority:1"))
  ((EventAt,   std::int32_t,  "column:event_at;type:int(11)"))
  ((EventAtNs, std::int64_t,  "column:event_at_ns;type:bigint(20)")));

}  // namespace plindor::model
