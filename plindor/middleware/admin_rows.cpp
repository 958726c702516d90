#include "plindor/middleware/admin_rows.hpp"

#include "plindor/config/db.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_session.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"

#include <boost/describe/class.hpp>

#include <utility>

namespace plindor::middleware {

namespace {

// An account, the row of its role and the row of the token's session, read in one statement:
// the role's columns are NULL (read as 0 and empty) when the role is missing, the session's id
// when the session was ended.
struct AccountRow {
  std::int64_t id = 0;
  std::int64_t role_id = 0;
  std::string user_name;
  std::int32_t status = 0;
  std::int64_t role_row_id = 0;
  std::int32_t role_status = 0;
  std::string role_permissions;
  std::string role_key;
  std::string session_row_id;
};
BOOST_DESCRIBE_STRUCT(AccountRow, (), (id, role_id, user_name, status, role_row_id, role_status, role_permissions,
                                       role_key, session_row_id))

// The account statement as built for `id` and `session`.
orm::DB AccountStatement(const query::Query& q, std::int64_t id, std::string_view session) {
  auto u = q.AdminUser();
  auto r = q.AdminRole();
  auto s = q.AdminSession();
  return u.Select(u.ID, u.RoleID, u.UserName, u.Status, r.ID.As("role_row_id"), r.Status.As("role_status"),
                  r.Permissions.As("role_permissions"), r.Key.As("role_key"), s.ID.As("session_row_id"))
      .LeftJoin(r, r.ID.EqCol(u.RoleID))
      .LeftJoin(s, s.ID.Eq(std::string(session)), s.AdminID.EqCol(u.ID))
      .Where(u.ID.Eq(id))
      .Limit(1)
      .UnderlyingDB();
}

// Its text and arguments, the same for every account but for the id and the session: built once
// per thread and handle, since building it costs more than the rest of the read. Empty when the
// text depends on more than the arguments.
struct BuiltAccountStatement {
  const void* handle = nullptr;
  std::string sql;
  std::vector<orm::Value> args;
  std::size_t id_at = 0, session_at = 0;
};

constexpr std::size_t kMostArgs = 4;

const BuiltAccountStatement& AccountStatementOf(const query::Query& q, const orm::DB& db) {
  thread_local BuiltAccountStatement built;
  if (built.handle == db.handle().get()) return built;
  constexpr std::int64_t kOne = 1'000'000'001, kOther = 1'000'000'002;
  const std::string one_session = "session-one", other_session = "session-other";
  orm::Expr one = AccountStatement(q, kOne, one_session).ToSelect();
  orm::Expr other = AccountStatement(q, kOther, other_session).ToSelect();
  built = BuiltAccountStatement{db.handle().get()};
  if (!one.error.empty() || one.sql != other.sql || one.args.size() != other.args.size() ||
      one.args.size() > kMostArgs)
    return built;
  std::size_t ids = 0, sessions = 0;
  for (std::size_t i = 0; i < one.args.size(); ++i) {
    if (one.args[i].data == other.args[i].data) continue;
    if (one.args[i].data == orm::Value(kOne).data && other.args[i].data == orm::Value(kOther).data) {
      ++ids;
      built.id_at = i;
    } else if (one.args[i].data == orm::Value(one_session).data &&
               other.args[i].data == orm::Value(other_session).data) {
      ++sessions;
      built.session_at = i;
    } else {
      return built;
    }
  }
  if (ids != 1 || sessions != 1) return built;
  built.sql = std::move(one.sql);
  built.args = std::move(one.args);
  return built;
}

template <std::size_t... I>
orm::DB RawWith(const orm::DB& db, const std::string& sql, std::vector<orm::Value>& args,
                std::index_sequence<I...>) {
  return db.Raw(sql, std::move(args[I])...);
}

// The built text with its arguments, as many as it has.
orm::DB RawOf(const orm::DB& db, const std::string& sql, std::vector<orm::Value> args) {
  switch (args.size()) {
    case 2: return RawWith(db, sql, args, std::make_index_sequence<2>());
    case 3: return RawWith(db, sql, args, std::make_index_sequence<3>());
    default: return RawWith(db, sql, args, std::make_index_sequence<kMostArgs>());
  }
}

}  // namespace

Result<AdminAccount> ReadAdminAccount(std::int64_t id, std::string_view session) {
  auto q = query::Use(config::AdminDB());
  orm::DB db = q.AdminUser().UnderlyingDB();
  std::vector<AccountRow> rows;
  Result<void> read;
  const BuiltAccountStatement& built = AccountStatementOf(q, db);
  if (!built.sql.empty() && id > 0) {
    std::vector<orm::Value> args = built.args;
    args[built.id_at] = orm::Value(id);
    args[built.session_at] = orm::Value(session);
    read = RawOf(db, built.sql, std::move(args)).Scan(rows);
  } else {
    read = AccountStatement(q, id, session).Scan(rows);
  }
  if (!read) return std::unexpected(read.error());
  if (rows.empty()) return Fail(std::string(orm::kRecordNotFound));
  AccountRow& row = rows.front();
  AdminAccount account{row.id, row.role_id, std::move(row.user_name), row.status};
  account.session_live = !row.session_row_id.empty();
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
