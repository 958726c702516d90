// The typed-query root: Use(handle) gives a Query whose accessor per table (q.AdminUser())
// returns that table's typed query bound to the handle, or to the table a routing scope chose
// on it. The root only names the record types: a file pays for the model headers it includes
// itself, and an accessor compiles where its table's header is included. Cheap to build; a
// Query is a value for one task.
#pragma once

#include "plindor/platform/orm/typed.hpp"
#include "plindor/schema/query/tables.hpp"

#include <functional>
#include <vector>

namespace plindor::model {
#define PLINDOR_QUERY_DECLARE_(R, q, home) struct R;
PLINDOR_QUERY_TABLES(PLINDOR_QUERY_DECLARE_)
#undef PLINDOR_QUERY_DECLARE_
}  // namespace plindor::model

namespace plindor::query {

struct Query {
  orm::DB db;

  explicit Query(const orm::DB& handle) : db(handle) {}
  Query(const Query& other) = default;
  Query& operator=(const Query&) = delete;

  // One accessor per table. A template only so that its body waits for the caller, who
  // includes the table's model header; the returned query holds its own copy of the handle,
  // so it may outlive the root.
#define PLINDOR_QUERY_ACCESSOR_(R, q, home)                         \
  template <class T = model::R>                                     \
  orm::TableQuery<T> R() const {                                    \
    return orm::TableQuery<T>(db);                                  \
  }
  PLINDOR_QUERY_TABLES(PLINDOR_QUERY_ACCESSOR_)
#undef PLINDOR_QUERY_ACCESSOR_

  // Runs fn on a root whose every statement belongs to one transaction on the primary.
  Result<void> Transaction(const std::function<Result<void>(Query& tx)>& fn) const;
};

inline Query Use(const orm::DB& handle) { return Query(handle); }

struct TableInfo {
  const orm::TableMeta& (*meta)();
  unsigned homes;
};
// Every declared table, in the list's order.
const std::vector<TableInfo>& Tables();

}  // namespace plindor::query
