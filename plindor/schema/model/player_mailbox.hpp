// player_mailbox: a player's mark of the last global letter read; part of the schema only.
// Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerMailbox, "player_mailbox",
  ((ID,           std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((PlayerID,     std::int64_t, "column:playerId;type:bigint(20);index:IDX_player_mailbox_playerId,priority:1"))
  ((LastGlobalID, std::int32_t, "column:lastGlobalId;type:int(11)")));

}  // namespace plindor::model
