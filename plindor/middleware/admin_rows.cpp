#include "plindor/middleware/admin_rows.hpp"

#include "plindor/config/db.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_session.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/account_changes.hpp"

#include <boost/describe/class.hpp>

#include <algorithm>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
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

// The account statement with a place for the session (in its join) and one for the id (in its
// WHERE), bound in that order, since a statement's joins come before its WHERE. Building it costs
// more than the rest of the read, so it is built once per thread and handle; a statement that
// binds any value of its own is an error, never read with the values in the wrong places.
struct AccountStatement {
  const void* handle = nullptr;
  Result<std::string> sql;
};

constexpr std::ptrdiff_t kAccountPlaces = 2;

Result<std::string> BuildAccountStatement(const query::Query& q) {
  auto u = q.AdminUser();
  auto r = q.AdminRole();
  auto s = q.AdminSession();
  orm::Expr built =
      u.Select(u.ID, u.RoleID, u.UserName, u.Status, r.ID.As("role_row_id"), r.Status.As("role_status"),
               r.Permissions.As("role_permissions"), r.Key.As("role_key"), s.ID.As("session_row_id"))
          .LeftJoin(r, r.ID.EqCol(u.RoleID))
          .LeftJoin(s, orm::Cond(s.ID.Sql() + " = ?"), s.AdminID.EqCol(u.ID))
          .Where(orm::Cond(u.ID.Sql() + " = ?"))
          .Limit(1)
          .UnderlyingDB()
          .ToSelect();
  if (!built.error.empty()) return Fail("account statement: " + built.error);
  if (!built.args.empty() || std::ranges::count(built.sql, '?') != kAccountPlaces)
    return Fail("account statement: it binds more than the session and the id: " + built.sql);
  return std::move(built.sql);
}

const AccountStatement& AccountStatementOf(const query::Query& q, const orm::DB& db) {
  thread_local AccountStatement built;
  if (built.handle != db.handle().get()) built = AccountStatement{db.handle().get(), BuildAccountStatement(q)};
  return built;
}

}  // namespace

Result<AdminAccount> ReadAdminAccount(std::int64_t id, std::string_view session) {
  auto q = query::Use(config::AdminDB());
  orm::DB db = q.AdminUser().UnderlyingDB();
  const AccountStatement& statement = AccountStatementOf(q, db);
  if (!statement.sql) return std::unexpected(statement.sql.error());
  std::vector<AccountRow> rows;
  Result<void> read = db.Raw(*statement.sql, std::string(session), id).Scan(rows);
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

namespace {

class KeptAccounts {
 public:
  using Clock = std::chrono::steady_clock;

  std::optional<AdminAccount> Find(std::int64_t id, std::string_view session) {
    std::lock_guard lock(mu_);
    auto it = kept_.find(std::pair<std::int64_t, std::string_view>{id, session});
    if (it == kept_.end()) return std::nullopt;
    if (Clock::now() >= it->second.until || it->second.generation != service::AccountGeneration(id)) {
      Drop(it);
      return std::nullopt;
    }
    // The role's grant is kept with the account: a role edit here ends every kept read at once
    // (AllAccountsChanged), and one made elsewhere counts within kAccountKeptFor, as an account's.
    return it->second.account;
  }

  // `generation`: the account's, read before the statement, so that a change committed while it
  // ran leaves this read unused.
  void Keep(std::int64_t id, std::string_view session, std::uint64_t generation, const AdminAccount& account) {
    auto until = Clock::now() + kAccountKeptFor;
    std::lock_guard lock(mu_);
    if (auto it = kept_.find(std::pair<std::int64_t, std::string_view>{id, session}); it != kept_.end()) Drop(it);
    // Every read is kept equally long, so the oldest is the first to lapse: a full store drops
    // it, never walking the others (a walk per read, under the lock, cost most of a request's
    // time once thousands of sessions were read in turn).
    while (kept_.size() >= kAccountsKept) Drop(kept_.find(order_.front()));
    order_.emplace_back(id, std::string(session));
    kept_.emplace(order_.back(), Kept{account, generation, until, std::prev(order_.end())});
  }

 private:
  using Key = std::pair<std::int64_t, std::string>;
  // Looked up by a view of the session: a request's token is not copied to find its account.
  struct KeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.first != b.first ? a.first < b.first : std::string_view(a.second) < std::string_view(b.second);
    }
  };
  struct Kept {
    AdminAccount account;
    std::uint64_t generation;
    Clock::time_point until;
    std::list<Key>::iterator place;  // in order_
  };
  using Map = std::map<Key, Kept, KeyLess>;
  void Drop(Map::iterator it) {
    order_.erase(it->second.place);
    kept_.erase(it);
  }
  std::mutex mu_;
  Map kept_;
  std::list<Key> order_;  // the kept reads' keys, oldest first
};

KeptAccounts& KeptReads() {
  static KeptAccounts* kept = new KeptAccounts;  // outlives the request threads
  return *kept;
}

}  // namespace

Result<AdminAccount> RecentAdminAccount(std::int64_t id, std::string_view session) {
  if (auto kept = KeptReads().Find(id, session)) return std::move(*kept);
  const std::uint64_t generation = service::AccountGeneration(id);
  auto read = ReadAdminAccount(id, session);
  if (read) KeptReads().Keep(id, session, generation, *read);
  return read;
}

Result<config::RoleGrant> ReadRoleGrant(std::int64_t role_id) {
  auto q = query::Use(config::AdminDB());
  auto r = q.AdminRole();
  auto row = r.Where(r.ID.Eq(role_id)).First();
  if (!row) return std::unexpected(row.error());
  return config::RoleGrant{row->Status, row->Permissions, row->Key};
}

}  // namespace plindor::middleware
