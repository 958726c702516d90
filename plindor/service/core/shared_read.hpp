// Heavy reads that many operators ask for at once (a count over every order, a year of report
// lines) share one run per identical statement; see tasks::Coalesce. The run ignores the asking
// request's deadline and cancellation, since other requests wait for it too.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/tasks/coalesce.hpp"

#include <string>
#include <vector>
#include <string_view>

namespace plindor::service {

// `what` names the reading done on the statement, so different readings of one statement never
// share a value.
template <class V, class Read>
Result<V> SharedRead(std::string_view what, const orm::DB& statement, Read&& read) {
  static tasks::Coalesce<Result<V>> shared;
  orm::DB background = statement.WithContext(orm::Context{});
  std::string key(what);
  key += '\n';
  key += orm::ReadKey(background);
  return shared.Get(key, [&]() -> Result<V> { return read(background); });
}

// The statement's rows, shared the same way.
template <class Row>
Result<std::vector<Row>> SharedRows(std::string_view what, const orm::DB& statement) {
  return SharedRead<std::vector<Row>>(what, statement, [](const orm::DB& read) -> Result<std::vector<Row>> {
    std::vector<Row> rows;
    if (auto r = read.Scan(rows); !r) return std::unexpected(r.error());
    return rows;
  });
}

}  // namespace plindor::service
