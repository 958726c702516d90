// A database handle: a pool of MariaDB connections to one primary and, when attached, a pool to
// its read replica. Shared by every request task; safe for concurrent use. The typed queries run
// their statements on it (reads to the replica, writes to the primary unless told otherwise).
#pragma once

#include "plindor/platform/error.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace plindor::orm {

struct PoolOptions {
  int max_open = 64;                                    // connections per pool
  std::chrono::seconds connect_timeout{5};
  std::chrono::seconds read_timeout{30};
  bool log_sql = false;                                 // every statement to the main log, secrets masked
};

// The parts of a DSN "user:password@tcp(host:port)/database?param=value&...".
struct Dsn {
  std::string user, password, host, database;
  unsigned port = 3306;
  std::string unix_socket;                              // "user:pw@unix(/path)/db"
  std::string charset = "utf8mb4";
  bool parse_time = false;
  std::string loc;                                      // "Local" or a zone name; empty = UTC
};
Result<Dsn> ParseDsn(std::string_view dsn);
// The DSN with its password replaced by "****", for log lines.
std::string MaskDsn(std::string_view dsn);

class Handle;
using HandlePtr = std::shared_ptr<Handle>;

// Opens the pool and checks one connection; an empty DSN is an error.
Result<HandlePtr> Open(std::string_view dsn, const PoolOptions& options = {});
// Attaches a read replica; reads go there from now on. An empty DSN is an error.
Result<void> AttachReplica(Handle& handle, std::string_view dsn, const PoolOptions& options = {});

}  // namespace plindor::orm
