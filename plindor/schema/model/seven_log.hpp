// seven_logs: one row per event of the seven-day novice event. Declared only. Record type; a
// plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Declares the event record with four separate single-column indexes, on server, event, task and
// date. user_id has none, so a search by player alone cannot use an index declared here. No unique
// index exists either, so a repeated event is stored as another row. event_at is signed 32-bit,
// while user_created_at is unsigned.
PLINDOR_TABLE(SevenLog, "seven_logs",
  ((ID,            std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,        std::int64_t,  "column:user_id;type:bigint(20);not null"))
  ((ServerID,      std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((EventID,       std::int32_t,  "column:event_id;type:int(11);index:event_id,priority:1"))
  ((UnlockDay,     std::int32_t,  "column:unlock_day;type:int(11);not null"))
  ((TaskID,        std::int32_t,  "column:task_id;type:int(11);index:task_id,priority:1"))
  ((UserCreatedAt, std::uint32_t, "column:user_created_at;type:int(11) unsigned;not null"))
  ((Date,          std::string,   "column:date;type:date;not null;index:date,priority:1"))
  ((EventAt,       std::int32_t,  "column:event_at;type:int(11)"))
  ((EventAtNs,     std::int64_t,  "column:event_at_ns;type:bigint(20)")));

}  // namespace plindor::model
