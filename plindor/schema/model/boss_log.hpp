// boss_logs: one row per event of a boss fight. Declared only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(BossLog, "boss_logs",
  ((ID,        std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,    std::int64_t,  "column:user_id;type:bigint(20);not null"))
  ((ServerID,  std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((EventID,   std::int32_t,  "column:event_id;type:int(11);index:event_id,priority:1"))
  ((Time,      std::int64_t,  "column:time;type:bigint(20);not null"))
  ((Goods,     std::string,   "column:goods;type:text"))
  ((Date,      std::string,   "column:date;type:date;not null;index:date,priority:1"))
  ((EventAt,   std::int32_t,  "column:event_at;type:int(11)"))
  ((EventAtNs, std::int64_t,  "column:event_at_ns;type:bigint(20)")));

}  // namespace plindor::model
