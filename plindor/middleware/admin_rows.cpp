#include "plindor/middleware/admin_rows.hpp"

#include "plindor/config/db.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_session.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/account_changes.hpp"
#include "plindor/service/core/admin_sessions.hpp"

#include <boost/describe/class.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
// WHERE), bound in that order, since a statement's joins come before its WHERE. The kept read's
// form adds the ids of the account's live sessions, the newest first, as rows of their own (every
// column but session_row_id NULL), with a third place for the id. Building a statement costs more
// than the rest of the read, so each is built once per thread and handle; a statement that binds
// any value of its own is an error, never read with the values in the wrong places.
struct AccountStatement {
  const void* handle = nullptr;
  Result<std::string> sql;
};

constexpr std::ptrdiff_t kAccountPlaces = 2;
constexpr std::ptrdiff_t kSessionsPlaces = 1;

Result<std::string> Checked(orm::Expr built, std::ptrdiff_t places) {
  if (!built.error.empty()) return Fail("account statement: " + built.error);
  if (!built.args.empty() || std::ranges::count(built.sql, '?') != places)
    return Fail("account statement: it binds other values than the session and the id: " + built.sql);
  return std::move(built.sql);
}

Result<std::string> BuildAccountStatement(const query::Query& q) {
  auto u = q.AdminUser();
  auto r = q.AdminRole();
  auto s = q.AdminSession();
  return Checked(
      u.Select(u.ID, u.RoleID, u.UserName, u.Status, r.ID.As("role_row_id"), r.Status.As("role_status"),
               r.Permissions.As("role_permissions"), r.Key.As("role_key"), s.ID.As("session_row_id"))
          .LeftJoin(r, r.ID.EqCol(u.RoleID))
          .LeftJoin(s, orm::Cond(s.ID.Sql() + " = ?"), s.AdminID.EqCol(u.ID))
          .Where(orm::Cond(u.ID.Sql() + " = ?"))
          .Limit(1)
          .UnderlyingDB()
          .ToSelect(),
      kAccountPlaces);
}

Result<std::string> BuildAccountSessionsStatement(const query::Query& q) {
  auto account = BuildAccountStatement(q);
  if (!account) return account;
  auto s = q.AdminSession();
  const orm::Expr none("NULL");
  auto sessions = Checked(s.Select(none, none, none, none, none, none, none, none, s.ID)
                              .Where(orm::Cond(s.AdminID.Sql() + " = ?"))
                              .Order(s.ExpiresAt.Desc(), s.ID.Desc())
                              .Limit(static_cast<std::int64_t>(service::kMaxSessionsPerAdmin))
                              .UnderlyingDB()
                              .ToSelect(),
                          kSessionsPlaces);
  if (!sessions) return sessions;
  return "(" + *account + ") UNION ALL (" + *sessions + ")";
}

// The rows of the statement that `Build` makes, on the administrator database.
template <Result<std::string> (*Build)(const query::Query&), class... Args>
Result<std::vector<AccountRow>> ReadRows(const Args&... args) {
  auto q = query::Use(config::AdminDB());
  orm::DB db = q.AdminUser().UnderlyingDB();
  thread_local AccountStatement built;
  if (built.handle != db.handle().get()) built = AccountStatement{db.handle().get(), Build(q)};
  if (!built.sql) return std::unexpected(built.sql.error());
  std::vector<AccountRow> rows;
  if (Result<void> read = db.Raw(*built.sql, args...).Scan(rows); !read) return std::unexpected(read.error());
  return rows;
}

AdminAccount AccountOf(AccountRow& row) {
  AdminAccount account{row.id, row.role_id, std::move(row.user_name), row.status};
  account.session_live = !row.session_row_id.empty();
  if (row.role_row_id > 0 && row.role_row_id == row.role_id)
    account.role = config::RoleGrant{row.role_status, std::move(row.role_permissions), std::move(row.role_key)};
  else
    account.role = Result<config::RoleGrant>(Fail(std::string(orm::kRecordNotFound)));
  return account;
}

// The account with the ids of its live sessions, the newest service::kMaxSessionsPerAdmin of them.
struct AccountSessions {
  AdminAccount account;
  std::vector<std::string> live;
};

Result<AccountSessions> ReadAccountSessions(std::int64_t id, std::string_view session) {
  auto rows = ReadRows<BuildAccountSessionsStatement>(std::string(session), id, id);
  if (!rows) return std::unexpected(rows.error());
  // The account's row is the one with an id: a session's rows have none.
  auto row = std::ranges::find_if(*rows, [](const AccountRow& r) { return r.id != 0; });
  if (row == rows->end()) return Fail(std::string(orm::kRecordNotFound));
  AccountSessions found = {AccountOf(*row), {}};
  found.live.reserve(rows->size() - 1);
  for (AccountRow& r : *rows)
    if (r.id == 0 && !r.session_row_id.empty()) found.live.push_back(std::move(r.session_row_id));
  return found;
}

}  // namespace

Result<AdminAccount> ReadAdminAccount(std::int64_t id, std::string_view session) {
  auto rows = ReadRows<BuildAccountStatement>(std::string(session), id);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return Fail(std::string(orm::kRecordNotFound));
  return AccountOf(rows->front());
}

namespace {

// Kept by account: the account's row, its role's grant and its live sessions, so that every token
// of an account read lately is answered from one entry, a token never seen before among them.
// A session the entry does not list may be newer than its read (a login on another back end): it
// is read afresh, and a session that read finds ended is listed as ended.
class KeptAccounts {
 public:
  // Ended sessions an entry names, so that the consoles still holding their tokens are refused
  // without a read each; more ended ones are read again.
  static constexpr std::size_t kEndedKept = 16;

  using Clock = std::chrono::steady_clock;

  std::optional<AdminAccount> Find(std::int64_t id, std::string_view session) {
    std::shared_ptr<const AdminAccount> found;
    bool live = false;
    {
      std::lock_guard lock(mu_);
      auto it = kept_.find(id);
      if (it == kept_.end()) return std::nullopt;
      Kept& kept = it->second;
      if (Clock::now() >= kept.until || kept.generation != service::AccountGeneration(id)) {
        Drop(it);
        return std::nullopt;
      }
      // A token without a session is refused as an ended one: no read tells more of it.
      live = Holds(kept.live, session);
      if (!live && !session.empty() && !Holds(kept.ended, session)) return std::nullopt;
      found = kept.account;
    }
    // Copied once the lock is let go: its texts are the role's grant, which may be long.
    // The grant is kept with the account: a role edit here ends every kept read at once
    // (AllAccountsChanged), and one made elsewhere counts within kAccountKeptFor, as an account's.
    AdminAccount account = *found;
    account.session_live = live;
    return account;
  }

  // `generation`: the account's, read before the statement, so that a change committed while it
  // ran leaves this read unused. `session`: the one the read was asked for.
  void Keep(std::int64_t id, std::string_view session, std::uint64_t generation, AccountSessions read) {
    std::ranges::sort(read.live);
    const bool live = read.account.session_live;
    Kept entry{std::make_shared<const AdminAccount>(std::move(read.account)), generation,
               Clock::now() + kAccountKeptFor, std::move(read.live), {}, {}};
    std::lock_guard lock(mu_);
    if (auto it = kept_.find(id); it != kept_.end()) {
      // A session once ended never lives again: what the entry before knew of them still holds.
      entry.ended = std::move(it->second.ended);
      Drop(it);
    }
    // The session asked for was read on its own: listed even when the account has more than the
    // read brought (a table filled before the bound).
    if (live) Insert(entry.live, session, service::kMaxSessionsPerAdmin + 1);
    else Insert(entry.ended, session, kEndedKept);
    // Every read is kept equally long, so the oldest is the first to lapse: a full store drops
    // it, never walking the others (a walk per read, under the lock, cost most of a request's
    // time once thousands of sessions were read in turn).
    while (kept_.size() >= kAccountsKept) Drop(kept_.find(order_.front()));
    order_.push_back(id);
    entry.place = std::prev(order_.end());
    kept_.emplace(id, std::move(entry));
  }

  // A login on this back end opened `session`: a kept read of its account still current lists
  // it, so that the new token needs no read either. One that lapsed or changed is left to go.
  void Opened(std::int64_t id, std::string_view session) {
    std::lock_guard lock(mu_);
    auto it = kept_.find(id);
    if (it == kept_.end()) return;
    Kept& kept = it->second;
    if (Clock::now() >= kept.until || kept.generation != service::AccountGeneration(id)) return;
    // A login past the bound ended the account's oldest sessions, which changed its generation:
    // an entry still current lists no more than the bound, this session besides.
    Insert(kept.live, session, service::kMaxSessionsPerAdmin + 1);
  }

 private:
  static bool Holds(const std::vector<std::string>& sorted, std::string_view session) {
    if (session.empty()) return false;
    auto at = std::ranges::lower_bound(sorted, session, std::less<>{});
    return at != sorted.end() && *at == session;
  }
  // Into a sorted list of at most `most`, the first let go when it is full.
  static void Insert(std::vector<std::string>& sorted, std::string_view session, std::size_t most) {
    if (session.empty() || Holds(sorted, session)) return;
    if (sorted.size() >= most) sorted.erase(sorted.begin());
    sorted.emplace(std::ranges::lower_bound(sorted, session, std::less<>{}), session);
  }

  struct Kept {
    std::shared_ptr<const AdminAccount> account;
    std::uint64_t generation;
    Clock::time_point until;
    std::vector<std::string> live;   // sorted
    std::vector<std::string> ended;  // sorted
    std::list<std::int64_t>::iterator place;  // in order_
  };
  using Map = std::map<std::int64_t, Kept>;
  void Drop(Map::iterator it) {
    order_.erase(it->second.place);
    kept_.erase(it);
  }
  std::mutex mu_;
  Map kept_;
  std::list<std::int64_t> order_;  // the kept accounts, oldest read first
};

KeptAccounts& KeptReads() {
  static KeptAccounts* kept = new KeptAccounts;  // outlives the request threads
  return *kept;
}

void KeepOpenedSession(std::int64_t id, std::string_view session) { KeptReads().Opened(id, session); }

// Logins tell of their sessions from the service layer, which knows nothing of this store.
[[maybe_unused]] const bool kListening = (service::ListenForOpenedSessions(&KeepOpenedSession), true);

}  // namespace

Result<AdminAccount> RecentAdminAccount(std::int64_t id, std::string_view session) {
  if (auto kept = KeptReads().Find(id, session)) return std::move(*kept);
  const std::uint64_t generation = service::AccountGeneration(id);
  auto read = ReadAccountSessions(id, session);
  if (!read) return std::unexpected(read.error());
  AdminAccount account = read->account;
  KeptReads().Keep(id, session, generation, std::move(*read));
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
