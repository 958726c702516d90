// treasure_chest_log: one row per treasure chest event. Declared only. Record type; a plain
// value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Declares the chest event record with no index besides the primary key, so a filter on player,
// item or date has no declared index to use. event_id, type and item_id may be NULL, whereas
// open_count is not null and has no declared default.
PLINDOR_TABLE(TreasureChestLog, "treasure_chest_log",
  ((ID,        std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,    std::int64_t,  "column:user_id;type:bigint(20);not null"))
  ((ServerID,  std::int32_t,  "column:server_id;type:int(11);not null;default:1"))
  ((EventID,   std::int32_t,  "column:event_id;type:int(11)"))
  ((Type,      std::int32_t,  "column:type;type:int(11)"))
  ((ItemID,    std::int32_t,  "column:item_id;type:int(11)"))
  ((OpenCount, std::int64_t,  "column:open_count;type:bigint(20);not null"))
  ((Date,      std::string,   "column:date;type:date;not null"))
  ((EventAt,   std::int32_t,  "column:event_at;type:int(11)"))
  ((EventAtNs, std::int64_t,  "column:event_at_ns;type:bigint(20)")));

}  // namespace plindor::model
