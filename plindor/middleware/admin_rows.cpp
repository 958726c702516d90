#include "plindor/middleware/admin_rows.hpp"

#include "plindor/config/db.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"

namespace plindor::middleware {

Result<AdminAccount> ReadAdminAccount(std::int64_t id) {
  auto q = query::Use(config::AdminDB());
  auto u = q.AdminUser();
  auto row = u.Where(u.ID.Eq(id)).First();
  if (!row) return std::unexpected(row.error());
  return AdminAccount{row->ID, row->RoleID, row->UserName, row->Status};
}

Result<config::RoleGrant> ReadRoleGrant(std::int64_t role_id) {
  auto q = query::Use(config::AdminDB());
  auto r = q.AdminRole();
  auto row = r.Where(r.ID.Eq(role_id)).First();
  if (!row) return std::unexpected(row.error());
  return config::RoleGrant{row->Status, row->Permissions};
}

}  // namespace plindor::middleware
