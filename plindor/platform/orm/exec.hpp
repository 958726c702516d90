// One statement as the handle runs it: SQL text with `?` placeholders, the bound values, and how
// to route and log it; and what came back. Plain values, owned by the caller.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/context.hpp"
#include "plindor/platform/orm/value.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace plindor::orm {

enum class Route : unsigned char {
  Auto,     // reads to the replica when one is attached, everything else to the primary
  Primary,  // WriteDB
  Replica,  // ReadDB (the primary when no replica is attached)
};

// Takes the rows of a result one at a time, each as a set of one row; its error ends the reading.
using RowSink = std::function<Result<void>(ResultSet& row)>;

struct Request {
  std::string_view sql;
  std::span<const Value> args;
  bool read = false;   // a statement without side effects: routed to the replica, safe to resend
  Route route = Route::Auto;
  const Context* context = nullptr;
  bool debug = false;  // log this statement even when the handle does not log SQL
  const RowSink* on_row = nullptr;  // rows to the sink instead of into Outcome::rows
  // Where the statement comes from, for the SQL log: looked up by the sender, a few frames above
  // the pool, since walking the stack costs by the frame. Empty: the log looks itself.
  std::string_view caller;
};

struct Outcome {
  ResultSet rows;              // empty for statements that return no rows; no cells with a sink
  std::size_t row_count = 0;   // rows the statement returned
  std::int64_t affected = 0;   // changed rows of a write
  std::uint64_t insert_id = 0; // first key a write assigned
  std::uint64_t auto_increment_step = 1;  // of the connection, for multi-row inserts
};

}  // namespace plindor::orm
