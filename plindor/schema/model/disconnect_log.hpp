// disconnect_logs: one row per disconnect of a player (the player column is userid). Declared
// only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Maps one disconnect event to a row, with the moment held three ways: a date column carried as
// text, a 32-bit EventAt and a 64-bit EventAtNs. Date, server and event each have their own index,
// while userid has none, so a search by player alone scans the table unless one of those also
// narrows it. EventID, Scene, NetType and Time may be null, but SignalStrength must be given.
PLINDOR_TABLE(DisconnectLog, "disconnect_logs",
  ((ID,             std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Userid,         std::int64_t,  "column:userid;type:bigint(20);not null"))
  ((ServerID,       std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((EventID,        std::int32_t,  "column:event_id;type:int(11);index:event_id,priority:1"))
  ((UserCreatedAt,  std::uint32_t, "column:user_created_at;type:int(11) unsigned;not null"))
  ((Scene,          std::string,   "column:scene;type:varchar(255)"))
  ((NetType,        std::int64_t,  "column:net_type;type:bigint(20)"))
  ((SignalStrength, std::int64_t,  "column:signal_strength;type:bigint(20);not null"))
  ((Time,           std::int64_t,  "column:time;type:bigint(20)"))
  ((Date,           std::string,   "column:date;type:date;not null;index:date,priority:1"))
  ((EventAt,        std::int32_t,  "column:event_at;type:int(11);not null"))
  ((EventAtNs,      std::int64_t,  "column:event_at_ns;type:bigint(20);not null")));

}  // namespace plindor::model
