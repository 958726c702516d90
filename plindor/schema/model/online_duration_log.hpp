// online_duration_logs: one row per finished online period of a player, login to logout. Record
// type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Stores an online period with both ends and its Duration as a separate column, which the table
// does not tie to the difference. The times are unsigned: login 1000 and logout 1600 differ by
// 600, but the reverse subtraction wraps to 4294966696. The combined index starts with LogoutAt,
// then UserCreatedAt, so periods are found by their end; LoginAt has no index.
PLINDOR_TABLE(OnlineDurationLog, "online_duration_logs",
  ((ID,            std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((ChannelID,     std::string,   "column:channel_id;type:varchar(128);index:channel_id,priority:1;default:0"))
  ((Flag,          std::int32_t,  "column:flag;type:int(11)"))
  ((UserID,        std::uint64_t, "column:user_id;type:bigint(20) unsigned;not null;index:user_id,priority:1"))
  ((ServerID,      std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((LoginAt,       std::uint32_t, "column:login_at;type:int(11) unsigned;not null"))
  ((LogoutAt,      std::uint32_t, "column:logout_at;type:int(11) unsigned;not null;index:logout_created_at_idx,priority:1"))
  ((Duration,      std::uint32_t, "column:duration;type:int(11) unsigned;not null"))
  ((UserCreatedAt, std::uint32_t, "column:user_created_at;type:int(11) unsigned;not null;"
                                  "index:logout_created_at_idx,priority:2")));

}  // namespace plindor::model
