// One page of rows spread over several tables of one layout (the month tables of a log): each
// table gives at most the rows the page can reach, in the page's order, so that no statement
// gathers every matching row of every month before the page is taken, and the back end receives
// the page's rows only; the total is the sum of the tables' own counts. Statements built per
// request.
#pragma once

#include "plindor/forms/shared.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/service/core/shared_read.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::service {

// A page's order: the list's own column, then, among rows tied on it, the later table first and
// within a table its unique key, so that every row keeps one place whatever plan reads it.
template <orm::Record R>
struct TableOrder {
  std::function<orm::Expr(const orm::TypedQuery<R>& table)> by;
  std::function<orm::Expr(const orm::TypedQuery<R>& table)> key;  // in the list's direction: t.ID.Desc()
};

// The tables are counted side by side on the shared executor; operators counting the same
// table at the same moment share its one running count.
template <orm::Record R>
Result<std::int64_t> CountOfTables(const orm::DB& db, const std::vector<std::string>& tables,
                                   const model::TableFilter<R>& filter) {
  std::vector<Result<std::int64_t>> counts(tables.size(), std::int64_t{0});
  std::vector<std::function<void()>> reads;
  for (std::size_t i = 0; i < tables.size(); ++i)
    reads.push_back([&, i] {
      counts[i] = SharedRead<std::int64_t>("month table count", filter(orm::TypedQuery<R>(db).Table(tables[i])).UnderlyingDB(),
                                           [](const orm::DB& s) { return s.Count(); });
    });
  tasks::Shared().RunAll(std::move(reads));
  std::int64_t total = 0;
  for (const auto& n : counts) {
    if (!n) return std::unexpected(n.error());
    if (__builtin_add_overflow(total, *n, &total)) return Fail("the month tables' rows do not fit a 64-bit count");
  }
  return total;
}

template <orm::Record R>
orm::DB PageOfTables(const orm::DB& db, const std::vector<std::string>& tables, const model::TableFilter<R>& filter,
                     const TableOrder<R>& order, const forms::Paging& paging) {
  constexpr std::string_view kSource = "month_table";
  model::TableFilter<R> top = [&](const orm::TypedQuery<R>& t) {
    return filter(t).Order(order.by(t), order.key(t)).Limit(paging.End);
  };
  const orm::TypedQuery<R> all(db);
  return model::UnionOfTables(db, R::Meta(), tables,
                              [&](const std::string& table) { return top(all.Table(table)).UnderlyingDB(); }, kSource)
      .Order({order.by(all), orm::Expr(orm::QuoteIdent(kSource)).Desc(), order.key(all)})
      .Limit(paging.PerPage)
      .Offset(paging.Offset);
}

// A list's total and its page, read side by side: the page costs nothing to drop when the
// total turns out to be 0.
template <orm::Record R>
struct TablesPage {
  Result<std::int64_t> count = 0;
  Result<void> read;
  std::vector<R> rows;
};

template <orm::Record R>
TablesPage<R> CountAndPageOfTables(const orm::DB& db, const std::vector<std::string>& tables,
                                   const model::TableFilter<R>& filter, const TableOrder<R>& order,
                                   const forms::Paging& paging) {
  TablesPage<R> out;
  tasks::Shared().RunAll({[&] { out.count = CountOfTables<R>(db, tables, filter); },
                          [&] { out.read = PageOfTables<R>(db, tables, filter, order, paging).Scan(out.rows); }});
  return out;
}

}  // namespace plindor::service
