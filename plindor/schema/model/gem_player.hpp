// gem_player: gem figures per player and part; part of the schema only. Record type; a plain
// value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Keeps one row of gem counts per entry, with user and server indexed separately. No unique index
// spans user, server and part, so the table does not stop duplicates for the same three. Unlike
// the level columns of gem_stat, Lv1 to Lv6 may be null here, and in SQL Lv1 + Lv2 is null when
// either one is.
PLINDOR_TABLE(GemPlayer, "gem_player",
  ((ID,        std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,    std::int64_t,  "column:user_id;type:bigint(20);not null;index:user_id,priority:1"))
  ((ServerID,  std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((Part,      std::int64_t,  "column:part;type:bigint(20);not null"))
  ((SlotNum,   std::int64_t,  "column:slot_num;type:bigint(20);not null"))
  ((Lv1,       std::int64_t,  "column:lv1;type:bigint(20)"))
  ((Lv2,       std::int64_t,  "column:lv2;type:bigint(20)"))
  ((Lv3,       std::int64_t,  "column:lv3;type:bigint(20)"))
  ((Lv4,       std::int64_t,  "column:lv4;type:bigint(20)"))
  ((Lv5,       std::int64_t,  "column:lv5;type:bigint(20)"))
  ((Lv6,       std::int64_t,  "column:lv6;type:bigint(20)"))
  ((UpdatedAt, orm::Time,     "column:updated_at;type:datetime;not null")));

}  // namespace plindor::model
