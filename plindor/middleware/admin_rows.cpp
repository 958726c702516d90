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

// The account statement as built for `id`.
orm::DB AccountStatement(const query::Query& q, std::int64_t id) {
  auto u = q.AdminUser();
  auto r = q.AdminRole();
  return u.Select(u.ID, u.RoleID, u.UserName, u.Status, r.ID.As("role_row_id"), r.Status.As("role_status"),
                  r.Permissions.As("role_permissions"), r.Key.As("role_key"))
      .LeftJoin(r, r.ID.EqCol(u.RoleID))
      .Where(u.ID.Eq(id))
      .Limit(1)
      .UnderlyingDB();
}

// Its text and arguments, the same for every account but for the id: built once per thread and
// handle, since building it costs more than the rest of the read. Empty when the text depends on
// more than the argument.
struct BuiltAccountStatement {
  const void* handle = nullptr;
  std::string sql;
  std::vector<orm::Value> args;
  std::size_t id_at = 0;
};

const BuiltAccountStatement& AccountStatementOf(const query::Query& q, const orm::DB& db) {
  thread_local BuiltAccountStatement built;
  if (built.handle == db.handle().get()) return built;
  constexpr std::int64_t kOne = 1'000'000'001, kOther = 1'000'000'002;
  orm::Expr one = AccountStatement(q, kOne).ToSelect(), other = AccountStatement(q, kOther).ToSelect();
  built = BuiltAccountStatement{db.handle().get()};
  if (!one.error.empty() || one.sql != other.sql || one.args.size() != other.args.size()) return built;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < one.args.size(); ++i) {
    if (one.args[i].data == other.args[i].data) continue;
    ++differing;
    built.id_at = i;
  }
  if (differing != 1 || one.args[built.id_at].data != orm::Value(kOne).data || one.args.size() > 2) return built;
  built.sql = std::move(one.sql);
  built.args = std::move(one.args);
  return built;
}

}  // namespace

Result<AdminAccount> ReadAdminAccount(std::int64_t id) {
  auto q = query::Use(config::AdminDB());
  orm::DB db = q.AdminUser().UnderlyingDB();
  std::vector<AccountRow> rows;
  Result<void> read;
  const BuiltAccountStatement& built = AccountStatementOf(q, db);
  if (!built.sql.empty() && id > 0) {
    std::vector<orm::Value> args = built.args;
    args[built.id_at] = orm::Value(id);
    read = args.size() == 1 ? db.Raw(built.sql, std::move(args[0])).Scan(rows)
                            : db.Raw(built.sql, std::move(args[0]), std::move(args[1])).Scan(rows);
  } else {
    read = AccountStatement(q, id).Scan(rows);
  }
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
