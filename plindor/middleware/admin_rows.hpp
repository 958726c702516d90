// The two rows the permission check reads through the administrator database handle: an
// administrator's account (soft-deleted rows unseen) with whether a token's session still lives,
// and a role's grant; a missing row is the error "record not found". Thread-safe.
#pragma once

#include "plindor/config/permissions.hpp"
#include "plindor/middleware/permission.hpp"

#include <string_view>

namespace plindor::middleware {

// `session`: the token's "jti"; an empty one names no session.
Result<AdminAccount> ReadAdminAccount(std::int64_t id, std::string_view session);
Result<config::RoleGrant> ReadRoleGrant(std::int64_t role_id);

}  // namespace plindor::middleware
