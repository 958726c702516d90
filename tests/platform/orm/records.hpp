// Record types of the statement tests: one with every field kind, defaults, auto times and soft
// delete, and a small one to join with.
#pragma once

#include "plindor/platform/orm/orm.hpp"

namespace plindor::orm::testing {

PLINDOR_TABLE(Item, "items",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Playerid,  std::int64_t, "column:playerid;type:bigint(20);index:idx_items_playerid"))
  ((Name,      std::string,  "column:name;type:varchar(64);not null"))
  ((Coin,      std::int64_t, "column:coin;type:bigint(20)"))
  ((Level,     std::int32_t, "column:level;type:int(11) unsigned"))
  ((Status,    std::int32_t, "column:status;type:int(11);not null;default:1"))
  ((Tag,       std::string,  "column:tag;type:varchar(8);default:0"))
  ((Enabled,   bool,         "column:enabled;type:tinyint(1);default:1"))
  ((Price,     double,       "column:price;type:decimal(10,2)"))
  ((Password,  std::string,  "column:password;type:varchar(64);json:-"))
  ((SeenAt,    orm::Time,         "column:seen_at;type:datetime"))
  ((BornAt,    orm::Time,         "column:born_at;type:datetime;not null"))
  ((CreatedAt, orm::Time,         "column:created_at;type:datetime(3)"))
  ((UpdatedAt, std::int64_t, "column:updated_at;type:bigint(20)"))
  ((DeletedAt, orm::DeletedAt, "column:deleted_at;type:datetime(3);index:idx_items_deleted_at")));

PLINDOR_TABLE(Owner, "owners",
  ((ID,       std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Playerid, std::int64_t, "column:playerid;type:bigint(20);uniqueIndex:uq_owners_playerid"))
  ((Name,     std::string,  "column:name;type:varchar(64)")));

// A game-owned table whose typed query names two columns the record does not hold, and does
// not name one that it holds.
PLINDOR_TABLE_WITH_EXTRA(Hero, "heroes",
  ((ID,       std::int64_t, "column:id;primaryKey;autoIncrement:true"))
  ((Playerid, std::int64_t, "column:playerid"))
  ((Skin,     std::string,  "column:skin"))
  ((Line,     std::int32_t, "column:line;descriptor:-")),
  ((ServerID, std::int32_t, "column:serverId"))
  ((Stamina,  std::int32_t, "column:stamina")));

// 2025-01-15 10:00:00 +08:00, the clock of every test that writes times.
inline const Time kNow = Time::FromWall(2025, 1, 15, 10, 0, 0);

}  // namespace plindor::orm::testing
