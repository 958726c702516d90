// chapter_sync: a synchronisation position per chapter, difficulty and server. Declared only.
// Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ChapterSync, "chapter_sync",
  ((ID,           std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((ChapterID,    std::int64_t, "column:chapter_id;type:bigint(20);not null"))
  ((ServerID,     std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((LastID,       std::int64_t, "column:last_id;type:bigint(20);not null"))
  ((LastSyncTime, orm::Time,    "column:last_sync_time;type:datetime;not null"))
  ((UpdatedAt,    orm::Time,    "column:updated_at;type:datetime;not null"))
  ((Difficulty,   std::int32_t, "column:difficulty;type:int(11);not null")));

}  // namespace plindor::model
