// admin_ban_user_log: one row per player and ban type, the latest operator's ban. Record type; a
// plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(AdminBanUserLog, "admin_ban_user_log",
  ((ID,       std::int64_t, "column:id;primaryKey;autoIncrement:true"))
  ((AdminID,  std::int32_t, "column:admin_id;not null"))
  ((IP,       std::string,  "column:ip;not null"))
  ((PlayerID, std::int64_t, "column:player_id;not null;uniqueIndex:user_type,priority:1"))
  ((Type,     std::int32_t, "column:type;not null;uniqueIndex:user_type,priority:2"))
  ((Reason,   std::string,  "column:reason"))
  ((CreateAt, std::int32_t, "column:create_at;not null"))
  ((UpdateAt, std::int32_t, "column:update_at;not null")));

}  // namespace plindor::model
