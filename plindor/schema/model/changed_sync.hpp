// changed_sync: a synchronisation position of the currency changes per kind and server. Declared
// only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ChangedSync, "changed_sync",
  ((ID,           std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Type,         std::int64_t, "column:type;type:bigint(20);not null"))
  ((ServerID,     std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((LastID,       std::int64_t, "column:last_id;type:bigint(20);not null"))
  ((LastSyncTime, orm::Time,    "column:last_sync_time;type:datetime;not null"))
  ((UpdatedAt,    orm::Time,    "column:updated_at;type:datetime;not null")));

}  // namespace plindor::model
