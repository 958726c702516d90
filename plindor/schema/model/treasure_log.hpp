// treasure_log: one row per treasure event; one row per player and event_at_ns. Declared only.
// Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Holds treasure events as rows that are unique by the pair of player and nanosecond time.
// ServerID is not part of that key, so the same player and EventAtNs on two servers would collide.
// The event_at_ns column may be null, and MySQL lets a unique index hold repeated nulls, so the
// pair guards only rows that carry a time.
PLINDOR_TABLE(TreasureLog, "treasure_log",
  ((ID,        std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,    std::int64_t,  "column:user_id;type:bigint(20);not null;uniqueIndex:user_id,priority:1"))
  ((ServerID,  std::int32_t,  "column:server_id;type:int(11);not null;default:1"))
  ((EventID,   std::int32_t,  "column:event_id;type:int(11);index:event_id,priority:1"))
  ((Type,      std::int32_t,  "column:type;type:int(11)"))
  ((ItemID,    std::int32_t,  "column:item_id;type:int(11)"))
  ((ItemCount, std::int64_t,  "column:item_count;type:bigint(20)"))
  ((Level,     std::int32_t,  "column:level;type:int(11)"))
  ((Star,      std::int32_t,  "column:star;type:int(11);not null"))
  ((Date,      std::string,   "column:date;type:date;not null;index:date,priority:1"))
  ((EventAt,   std::int32_t,  "column:event_at;type:int(11)"))
  ((EventAtNs, std::int64_t,  "column:event_at_ns;type:bigint(20);uniqueIndex:user_id,priority:2")));

}  // namespace plindor::model
