// A database handle: a pool of MariaDB connections to one primary and, when attached, a pool to
// its read replica. Shared by every request task; safe for concurrent use. The typed queries run
// their statements on it (reads to the replica, writes to the primary unless told otherwise).
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/context.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plindor::orm {

struct PoolOptions {
  int max_open = 64;                                    // connections per pool
  std::chrono::seconds connect_timeout{5};
  // How long the connector waits for the server's answer to a statement before the connection
  // is given up: the deadline of a statement that the lock waits below do not end.
  std::chrono::seconds read_timeout{30};
  // How long a statement waits for a row lock (innodb_lock_wait_timeout) or a table or metadata
  // lock (lock_wait_timeout: LOCK TABLES, an ALTER) before it fails with ER_LOCK_WAIT_TIMEOUT:
  // within the read time-out, so the wait ends as an error and the connection stays usable.
  // Set on every connection the pool opens; 0 keeps the server's own.
  std::chrono::seconds lock_wait_timeout{5};
  // How many tasks of one kind may hold this pool's connections at once, so that a stalled
  // database holds only that many of the engine's threads in calls to it: cheap chains (run on
  // the I/O lanes and the cheap workers) and heavy chains (the heavy workers).
  int max_cheap_held = tasks::kCheapChainsPerPeer;
  int max_heavy_held = tasks::kHeavyChainsPerPeer;
  // How many more of each kind may wait for a place at once; unset (-1): as many as the engine
  // runs chains of the kind (tasks::WaitingBound), so that ordinary load never meets the bound,
  // a last guard; one past it fails at once with kPoolBusyCode. A waiting chain waits while the
  // pool makes progress (a place given back, a statement answered), up to its context's deadline,
  // else its kind's wait; it fails with kPoolBusyCode once the pool has made no progress for the
  // stall time. Work outside a request waits as its context allows.
  int max_cheap_waiting = -1;
  int max_heavy_waiting = -1;
  std::chrono::milliseconds cheap_place_wait{10000};
  std::chrono::milliseconds heavy_place_wait{10000};
  std::chrono::milliseconds stall_time = tasks::kDefaultStallTime;
  bool log_sql = false;                                 // every statement to the SQL log, secrets masked
  int max_idle = 10;                                    // idle connections kept per pool (more: for a second)
  std::chrono::seconds max_lifetime{2 * 3600};          // a connection older than this is replaced
  int statement_cache = 64;                             // prepared statements kept per connection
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
// Where a DSN points, for messages: "host:port/database" or "unix(/path)/database", never its user
// or password; "not a valid DSN" when it does not parse.
std::string DsnTarget(std::string_view dsn);

// The error of a statement that found no place in its pool (PoolOptions): as many chains wait
// already, the database is stalled, or the wait reached its end; its message is the busy answer a
// client may see.
inline constexpr int kPoolBusyCode = tasks::kPeerBusyCode;
inline bool IsPoolBusy(const Error& e) { return tasks::IsPeerBusy(e); }
// A statement that failed for its connection, not for what the server answered: the client
// library's own errors (MariaDB's 2000 to 2999: no connection, the connection lost, a read that
// timed out) and a connection the server killed or shut down. Its text is the driver's, for the
// log only.
bool IsDriverFailure(const Error& e);

class Handle;
using HandlePtr = std::shared_ptr<Handle>;

// Opens the pool and checks one connection; an empty DSN is an error.
Result<HandlePtr> Open(std::string_view dsn, const PoolOptions& options = {});
// Attaches a read replica; reads go there from now on. An empty DSN is an error.
Result<void> AttachReplica(Handle& handle, std::string_view dsn, const PoolOptions& options = {});

struct Request;
struct Outcome;
class Connection;
class Pool;

// A connection held for one transaction: every statement of it runs on the primary, in order.
// Used by one task at a time. Rolled back when dropped without Commit.
class Transaction {
 public:
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Result<Outcome> Run(const Request& request);
  Result<void> Commit();
  Result<void> Rollback();
  // The same, then `after` on the same connection before it goes back to the pool: for what
  // outlives the transaction on its connection (a named lock). A connection whose `after`
  // failed is closed rather than pooled.
  Result<void> Commit(const Request& after);
  Result<void> Rollback(const Request& after);
  bool logs_sql() const;  // every statement of it goes to the SQL log

 private:
  friend class Handle;
  Transaction(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn);
  Result<void> Finish(std::string_view sql, const Request* after = nullptr);
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
};
using TransactionPtr = std::shared_ptr<Transaction>;

class Handle {
 public:
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Runs one statement on a pooled connection. A connection found dead before the statement is
  // sent is replaced; a statement lost in flight is sent once more on a fresh connection when it
  // is a read.
  Result<Outcome> Run(const Request& request);
  // Starts a transaction on a primary connection held until it ends.
  Result<TransactionPtr> Begin(const Context& context = {});

  const Dsn& dsn() const;
  bool has_replica() const;
  std::chrono::seconds zone() const;   // zone of DATETIME values
  // Statements sent to the server so far, retries included (a test seam and a gauge).
  std::uint64_t statements_sent() const;
  // Chains in the primary pool's Acquire now, waiting for a place or taking one (a test seam).
  std::size_t chains_acquiring() const;
  bool logs_sql() const;  // every statement on the primary goes to the SQL log

 private:
  friend Result<HandlePtr> Open(std::string_view, const PoolOptions&);
  friend Result<void> AttachReplica(Handle&, std::string_view, const PoolOptions&);
  struct State;
  explicit Handle(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace plindor::orm
