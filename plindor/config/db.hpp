// The MySQL handles that every request shares: the back-end database, the administrator and
// login databases, and one game database per game server. Set once at start-up, read-only after
// that, so the accessors need no lock.
#pragma once

#include "plindor/config/server_numbers.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/handle.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace plindor::config {

// Connections of the back-end and administrator databases' pools, and of the others'.
inline constexpr int kSmallPoolConnections = 20;
inline constexpr int kLargePoolConnections = 50;

// How many cheap chains may hold the connections of a pool of `max_open` at once: one fewer than
// the engine's I/O threads (1.5 a usable processor, or `io_threads`), at least 4, and 4 fewer than
// the pool holds, so heavy chains keep room; fewer would cap how many cheap reads run at once
// however fast the database answers. The rest of the cheap chains the engine runs wait for a
// place (tasks::WaitingBound), each holding its thread for the stall time at most.
int CheapChainsPerPool(int max_open, unsigned io_threads);
int CheapChainsPerPool(int max_open);

// A login's deadline when ADMIN_LOGIN_DEADLINE is unset: this much beyond a statement's lock wait,
// so that a read that waits out one lock still answers its own error.
inline constexpr std::int64_t kLoginDeadlineBeyondLockWait = 3;
inline constexpr std::int64_t kDefaultLoginDeadlineSeconds = 5 + kLoginDeadlineBeyondLockWait;

orm::HandlePtr DB();
orm::HandlePtr AdminDB();
orm::HandlePtr LDB();
orm::HandlePtr GDB1();
// The game database of server n, or nullptr when that server has none (any n: a request's number).
orm::HandlePtr GDB(std::int64_t n);
const std::map<int, orm::HandlePtr>& GDBGroup();

// What opening needs of the database layer; tests give their own.
struct DatabaseOpener {
  std::function<Result<orm::HandlePtr>(std::string_view dsn, const orm::PoolOptions&)> open;
  std::function<Result<void>(orm::Handle&, std::string_view dsn, const orm::PoolOptions&)> attach_replica;
};

// The opener over orm::Open and orm::AttachReplica.
DatabaseOpener OrmOpener();

struct Databases {
  orm::HandlePtr db, admin, login;
  std::map<int, orm::HandlePtr> games;  // by game-server number; 1 is always there
  // ADMIN_LOGIN_DEADLINE: how long a login's whole chain (its wait for a password thread and
  // every statement) may take before it is answered busy.
  std::chrono::seconds login_deadline{kDefaultLoginDeadlineSeconds};
  // ADMIN_STALL_TIMEOUT: how long a pool, or any other peer, may answer nothing while chains wait
  // for it before they are answered busy at once. Installing the databases sets it for every peer.
  std::chrono::seconds stall_time{6};
};

// Opens DB, the game databases (server 1, then the numbered ones), LDB and AdminDB, in that
// order. The error's message is the line start-up logs at fatal level: it names the setting
// and the server and database of its DSN, never the password.
Result<Databases> LoadDatabases(const EnvLookup& env, const DatabaseOpener& opener);

// PLAYER_MISS_SECONDS: how long the player look-ups answer a player that no game database holds
// as missing before they read it again: a whole number from 0 (never kept) to 3600, else
// `fallback` (with a warning when something was set).
std::chrono::seconds PlayerMissSeconds(const EnvLookup& env, std::int64_t fallback);

// The login chain's deadline of the installed databases (ADMIN_LOGIN_DEADLINE).
std::chrono::seconds LoginDeadline();

// Makes these the shared handles (start-up, and tests that run services on their own databases).
void InstallDatabases(Databases databases);

}  // namespace plindor::config
