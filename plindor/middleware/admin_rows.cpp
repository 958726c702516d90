#include "plindor/middleware/admin_rows.hpp"

#include "plindor/config/db.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"

#include <boost/describe/class.hpp>

namespace plindor::middleware {

namespace {

// An account and the row of its role, read in one statement: the role's columns are NULL (read
// as 0 and empty) when the role is missing.
struct AccountRow {
  std::int64_t id = 0;
  std::int64_t role_id = 0;
  std::string user_name;
  std::int32_t status = 0;
  std::int64_t role_row_id = 0;
  std::int32_t role_status = 0;
  std::string role_permissions;
  std::string role_key;
};
BOOST_DESCRIBE_STRUCT(AccountRow, (), (id, role_id, user_name, status, role_row_id, role_status, role_permissions,
                                       role_key))

}  // namespace

Result<AdminAccount> ReadAdminAccount(std::int64_t id) {
  auto q = query::Use(config::AdminDB());
  auto u = q.AdminUser();
  auto r = q.AdminRole();
  std::vector<AccountRow> rows;
  auto read = u.Select(u.ID, u.RoleID, u.UserName, u.Status, r.ID.As("role_row_id"), r.Status.As("role_status"),
                       r.Permissions.As("role_permissions"), r.Key.As("role_key"))
                  .LeftJoin(r, r.ID.EqCol(u.RoleID))
                  .Where(u.ID.Eq(id))
                  .Limit(1)
                  .Scan(rows);
  if (!read) return std::unexpected(read.error());
  if (rows.empty()) return Fail(std::string(orm::kRecordNotFound));
  AccountRow& row = rows.front();
  AdminAccount account{row.id, row.role_id, std::move(row.user_name), row.status};
  if (row.role_row_id > 0 && row.role_row_id == row.role_id)
    account.role = config::RoleGrant{row.role_status, std::move(row.role_permissions), std::move(row.role_key)};
  else
    account.role = Result<config::RoleGrant>(Fail(std::string(orm::kRecordNotFound)));
  return account;
}

Result<config::RoleGrant> ReadRoleGrant(std::int64_t role_id) {
  auto q = query::Use(config::AdminDB());
  auto r = q.AdminRole();
  auto row = r.Where(r.ID.Eq(role_id)).First();
  if (!row) return std::unexpected(row.error());
  return config::RoleGrant{row->Status, row->Permissions, row->Key};
}

}  // namespace plindor::middleware
