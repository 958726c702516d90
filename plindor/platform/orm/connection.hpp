// One MariaDB connection with its cache of prepared statements. Internal to the handle: used by
// one task at a time (the pool hands it out exclusively).
#pragma once

#include "plindor/platform/orm/exec.hpp"
#include "plindor/platform/orm/handle.hpp"

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

struct st_mysql;
struct st_mysql_stmt;

namespace plindor::orm {

class Connection {
 public:
  static Result<std::unique_ptr<Connection>> Open(const Dsn& dsn, const PoolOptions& options,
                                                  std::chrono::seconds zone);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one statement. On failure, `sent` tells whether the statement may have reached the
  // server (false when it failed while being prepared, or before anything was written).
  Result<Outcome> Run(std::string_view sql, std::span<const Value> args, const RowSink* on_row, bool& sent);

  // A statement without placeholders or results, over the text protocol (transaction control).
  Result<void> Command(std::string_view sql);

  // False when the server has closed the connection (checked without sending anything).
  bool Alive() const;
  // True after an error that leaves the connection unusable.
  bool broken() const { return broken_; }
  // Closes it when it goes back to the pool (its state on the server is unknown).
  void Discard() { broken_ = true; }
  unsigned long id() const;
  std::chrono::steady_clock::time_point opened() const { return opened_; }
  // The kind of task whose place in the pool this connection stands for while handed out.
  int place = 0;

 private:
  struct Cached {
    std::string sql;
    st_mysql_stmt* stmt;
    bool per_run = false;      // prepared anew for every run (a run of it was long)
    std::uint64_t checked = 0;  // the long statements' generation it was last looked up in
    std::uint32_t quick_runs = 0;  // quick runs here not yet counted for the whole process
  };
  Connection(st_mysql* mysql, int cache_size, std::chrono::seconds zone);
  Result<st_mysql_stmt*> Prepare(std::string_view sql);
  Result<st_mysql_stmt*> PrepareNew(std::string_view sql);
  Error StmtError(st_mysql_stmt* stmt);
  Error ConnError();

  // Bind buffers kept between statements, so a statement allocates only for what it returns.
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
  st_mysql* mysql_;
  int cache_size_;
  std::chrono::seconds zone_;
  bool broken_ = false;
  std::uint64_t auto_increment_step_ = 0;  // read on the first insert that needs it
  std::chrono::steady_clock::time_point opened_;
  std::list<Cached> lru_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Cached>::iterator> index_;
};

// Server and client error numbers that mean the connection is gone.
bool IsConnectionLost(int code);
// "Error 1146 (42S02): Table 'x' doesn't exist", with the number kept in Error::code.
Error DatabaseError(int code, std::string_view sqlstate, std::string_view message);

}  // namespace plindor::orm
