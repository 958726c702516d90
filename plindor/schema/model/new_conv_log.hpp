// new_conv_logs: per-player conversion event rows. Declared only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Stores one conversion event per row, with its moment kept as a date, a 32-bit EventAt and a
// 64-bit EventAtNs. Beyond the primary key only the server is indexed, so filters on date, event
// or player alone scan the table.
PLINDOR_TABLE(NewConvLog, "new_conv_logs",
  ((ID,        std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Userid,    std::int64_t,  "column:userid;type:bigint(20);not null"))
  ((ServerID,  std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((EventID,   std::int32_t,  "column:event_id;type:int(11);not null"))
  ((Date,      std::string,   "column:date;type:date;not null"))
  ((EventAt,   std::int32_t,  "column:event_at;type:int(11);not null"))
  ((EventAtNs, std::int64_t,  "column:event_at_ns;type:bigint(20);not null")));

}  // namespace plindor::model
