// chapter: a player's counters per chapter and difficulty, filled from outside. Record type; a
// plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Holds counters rather than events, and its only secondary indexes are on player_id and
// server_id. Finding one chapter of a player therefore goes through that player's rows, and no
// unique key stops a second row for the same chapter and difficulty. The counters, Difficulty and
// IsPass may be NULL in the table, unlike the player, server and chapter ids.
PLINDOR_TABLE(Chapter, "chapter",
  ((ID,             std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((PlayerID,       std::int64_t, "column:player_id;type:bigint(20);not null;index:player_id,priority:1"))
  ((ServerID,       std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((ChapterID,      std::int32_t, "column:chapter_id;type:int(11);not null"))
  ((Degree,         std::string,  "column:degree;type:varchar(125)"))
  ((ChallengeCount, std::int32_t, "column:challenge_count;type:int(11)"))
  ((ClearanceCount, std::int32_t, "column:clearance_count;type:int(11)"))
  ((FailCount,      std::int32_t, "column:fail_count;type:int(11)"))
  ((Difficulty,     std::int32_t, "column:difficulty;type:int(11)"))
  ((IsPass,         std::int32_t, "column:is_pass;type:int(11)"))
  ((PassCount,      std::int32_t, "column:pass_count;type:int(11)"))
  ((CreatedAt,      orm::Time,    "column:created_at;type:datetime"))
  ((UpdatedAt,      orm::Time,    "column:updated_at;type:datetime")));

}  // namespace plindor::model
