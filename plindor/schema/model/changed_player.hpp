// changed_player: each player's accumulated spending of coins and diamonds (negative sums).
// Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// The writer named the two spending indexes with a leading blank; the declaration cannot carry
// one, so a table created here names them without it. player_spending covers the spending
// ranking, which groups every player's rows: read from the index in player order, without a
// look-up per row or a temporary table of all players.
PLINDOR_TABLE(ChangedPlayer, "changed_player",
  ((ID,            std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Playerid,      std::int64_t, "column:playerid;type:bigint(20);not null;index:playerid,priority:1;index:player_spending,priority:1"))
  ((ServerID,      std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;index:player_spending,priority:2;default:1"))
  ((ExpendCoin,    std::int64_t, "column:expend_coin;type:bigint(20);not null;index:expend_coin,priority:1;index:player_spending,priority:3"))
  ((ExpendDiamond, std::int64_t, "column:expend_diamond;type:bigint(20);not null;index:expend_diamond,priority:1;index:player_spending,priority:4"))
  ((LastCid,       std::int64_t, "column:last_cid;type:bigint(20);not null"))
  ((CreatedAt,     orm::Time,    "column:created_at;type:datetime;not null"))
  ((UpdatedAt,     orm::Time,    "column:updated_at;type:datetime;not null")));

}  // namespace plindor::model
