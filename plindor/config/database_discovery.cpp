#include "plindor/config/db.hpp"
#include "plindor/config/server_numbers.hpp"
#include "plindor/config/setting_seconds.hpp"
#include "plindor/config/setting_text.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/processors.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace plindor::config {

int CheapChainsPerPool(int max_open, unsigned io_threads) {
  // Threads past what an int holds would not change the answer: the pool's size bounds it.
  const int io = Narrow<int>(io_threads).value_or(std::numeric_limits<int>::max());
  return std::max(4, std::min(io - 1, max_open - 4));
}

int CheapChainsPerPool(int max_open) { return CheapChainsPerPool(max_open, DefaultIoThreads()); }

namespace {

Databases g_databases;

constexpr std::int64_t kDefaultLockWaitSeconds = 5;
constexpr std::int64_t kDefaultReadTimeoutSeconds = 10;
constexpr std::int64_t kMaxStatementSeconds = 3600;
static_assert(kDefaultLoginDeadlineSeconds == kDefaultLockWaitSeconds + kLoginDeadlineBeyondLockWait);

// A statement's deadline in whole seconds; anything else logs a warning and keeps the default.
std::chrono::seconds Seconds(std::string_view key, std::string_view value, std::int64_t fallback) {
  return SettingSeconds(key, value, fallback, kMaxStatementSeconds);
}

// What every pool shares: its statements' deadlines, read once.
orm::PoolOptions Common(const EnvLookup& env) {
  orm::PoolOptions o;
  o.max_lifetime = std::chrono::hours(2);
  o.log_sql = true;
  o.lock_wait_timeout = Seconds("MYSQL_LOCK_WAIT_TIMEOUT", env("MYSQL_LOCK_WAIT_TIMEOUT"), kDefaultLockWaitSeconds);
  o.read_timeout = Seconds("MYSQL_READ_TIMEOUT", env("MYSQL_READ_TIMEOUT"), kDefaultReadTimeoutSeconds);
  // A statement waiting out a lock is answered within the lock wait: a pool that answers nothing
  // for a second longer is stalled.
  o.stall_time = Seconds("ADMIN_STALL_TIMEOUT", env("ADMIN_STALL_TIMEOUT"), o.lock_wait_timeout.count() + 1);
  return o;
}

orm::PoolOptions Sized(orm::PoolOptions o, int max_open, int max_idle) {
  o.max_open = max_open;
  o.max_idle = max_idle;
  o.max_cheap_held = CheapChainsPerPool(max_open);
  return o;
}

// DB and AdminDB; LDB and every game database.
orm::PoolOptions SmallPool(const orm::PoolOptions& common) { return Sized(common, kSmallPoolConnections, 10); }
orm::PoolOptions LargePool(const orm::PoolOptions& common) { return Sized(common, kLargePoolConnections, 20); }

// An empty DSN ends start-up even when the opener accepted it; the error then reads "<nil>".
std::string ErrorText(const Error* e) { return e ? e->message : "<nil>"; }

// The setting and the server and database it names; the DSN's password never shows.
std::string DatabaseSetting(const std::string& key, const std::string& dsn) {
  return SettingText(key, dsn.empty() ? std::string() : orm::DsnTarget(dsn));
}

struct Loader {
  const EnvLookup& env;
  const DatabaseOpener& opener;

  Result<orm::HandlePtr> Open(const std::string& key, const orm::PoolOptions& pool) const {
    const std::string dsn = env(key);
    auto h = opener.open(dsn, pool);
    if (!h || dsn.empty())
      return Fail(fmt::format("mysql lost: {}: {}", DatabaseSetting(key, dsn), ErrorText(h ? nullptr : &h.error())));
    return *h;
  }

  Result<orm::HandlePtr> OpenWithReplica(const std::string& key, const std::string& replica_key,
                                         const orm::PoolOptions& pool) const {
    auto h = Open(key, pool);
    if (!h) return h;
    const std::string replica_dsn = env(replica_key);
    auto attached = opener.attach_replica(**h, replica_dsn, pool);
    if (!attached || replica_dsn.empty())
      return Fail(fmt::format("mysql dbresolver slaveString：{}, err: {}", DatabaseSetting(replica_key, replica_dsn),
                              ErrorText(attached ? nullptr : &attached.error())));
    return h;
  }
};

}  // namespace

Result<Databases> LoadDatabases(const EnvLookup& env, const DatabaseOpener& opener) {
  Loader load{env, opener};
  Databases out;
  const orm::PoolOptions common = Common(env);

  auto db = load.Open("MYSQL_DSN", SmallPool(common));
  if (!db) return std::unexpected(db.error());
  out.db = *db;

  auto gdb1 = load.OpenWithReplica("MYSQL_MORVA_DSN", "MYSQL_MORVA_SLAVE_DSN", LargePool(common));
  if (!gdb1) return std::unexpected(gdb1.error());
  out.games[1] = *gdb1;

  auto scanned = ScanServerNumbers([&](int n) -> Result<bool> {
    const std::string key = fmt::format("MYSQL_MORVA{}_DSN", n);
    const std::string replica_key = fmt::format("MYSQL_MORVA{}_SLAVE_DSN", n);
    if (env(key).empty() || env(replica_key).empty()) return false;
    auto h = load.OpenWithReplica(key, replica_key, LargePool(common));
    if (!h) return std::unexpected(h.error());
    out.games[n] = *h;
    return true;
  });
  if (!scanned) return std::unexpected(scanned.error());

  auto ldb = load.OpenWithReplica("MYSQL_LOGIN_DSN", "MYSQL_LOGIN_SLAVE_DSN", LargePool(common));
  if (!ldb) return std::unexpected(ldb.error());
  out.login = *ldb;

  auto admin = load.Open("ADMIN_MYSQL_DSN", SmallPool(common));
  if (!admin) return std::unexpected(admin.error());
  out.admin = *admin;
  out.stall_time = std::chrono::duration_cast<std::chrono::seconds>(common.stall_time);
  out.login_deadline = Seconds("ADMIN_LOGIN_DEADLINE", env("ADMIN_LOGIN_DEADLINE"),
                               common.lock_wait_timeout.count() + kLoginDeadlineBeyondLockWait);
  return out;
}

std::chrono::seconds PlayerMissSeconds(const EnvLookup& env, std::int64_t fallback) {
  constexpr std::int64_t kMostSeconds = 3600;  // an hour: a player the game makes shows within it
  return SettingSeconds("PLAYER_MISS_SECONDS", env("PLAYER_MISS_SECONDS"), fallback, kMostSeconds, 0);
}

void InstallDatabases(Databases databases) {
  tasks::SetStallTime(databases.stall_time);  // the other peers' bounds keep the databases' rule
  g_databases = std::move(databases);
}

orm::HandlePtr DB() { return g_databases.db; }
orm::HandlePtr AdminDB() { return g_databases.admin; }
orm::HandlePtr LDB() { return g_databases.login; }
orm::HandlePtr GDB1() { return GDB(1); }
std::chrono::seconds LoginDeadline() { return g_databases.login_deadline; }

orm::HandlePtr GDB(std::int64_t n) {
  auto key = Narrow<int>(n);
  if (!key) return nullptr;  // never another server's database
  auto it = g_databases.games.find(*key);
  return it == g_databases.games.end() ? nullptr : it->second;
}

const std::map<int, orm::HandlePtr>& GDBGroup() { return g_databases.games; }

}  // namespace plindor::config
