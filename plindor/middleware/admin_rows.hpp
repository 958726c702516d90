// The two rows the permission check reads through the administrator database handle: an
// administrator's account (soft-deleted rows unseen) and a role's grant; a missing row is the
// error "record not found". Thread-safe.
#pragma once

#include "plindor/config/permissions.hpp"
#include "plindor/middleware/permission.hpp"

namespace plindor::middleware {

Result<AdminAccount> ReadAdminAccount(std::int64_t id);
Result<config::RoleGrant> ReadRoleGrant(std::int64_t role_id);

}  // namespace plindor::middleware
