// admin_sessions: the login tokens that may still be used, one row per login, named by the
// token's "jti". A token whose row is gone was ended (logout, a password change, a reset, a
// disabled account). Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(AdminSession, "admin_sessions",
  ((ID,        std::string,  "column:id;type:varchar(64);primaryKey"))
  ((AdminID,   std::int64_t, "column:admin_id;type:bigint(20);not null;index:idx_admin_sessions_admin_id,priority:1"))
  ((ExpiresAt, std::int64_t, "column:expires_at;type:bigint(20);not null;index:idx_admin_sessions_expires_at,priority:1")));

}  // namespace plindor::model
