// The MySQL handles that every request shares: the back-end database, the administrator and
// login databases, and one game database per game server. Set once at start-up, read-only after
// that, so the accessors need no lock.
#pragma once

#include "plindor/config/server_numbers.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/handle.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace plindor::config {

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
};

// Opens DB, the game databases (server 1, then the numbered ones), LDB and AdminDB, in that
// order. The error's message is the line start-up logs at fatal level: it names the setting
// and the server and database of its DSN, never the password.
Result<Databases> LoadDatabases(const EnvLookup& env, const DatabaseOpener& opener);

// Makes these the shared handles (start-up, and tests that run services on their own databases).
void InstallDatabases(Databases databases);

}  // namespace plindor::config
