/*
 * Gives transaction callbacks a typed root to work on, and turns the table list into a run-time
 * registry of metadata and homes.
 */
#include "plindor/schema/query/query.hpp"

namespace plindor::query {

#define PLINDOR_QUERY_INIT_(R, q, home) , R(&db)
Query::Query(const orm::DB& handle) : db(handle) PLINDOR_QUERY_TABLES(PLINDOR_QUERY_INIT_) {}
#undef PLINDOR_QUERY_INIT_

Query Use(const orm::DB& handle) { return Query(handle); }

Result<void> Query::Transaction(const std::function<Result<void>(Query& tx)>& fn) const {
  return db.Transaction([&](orm::DB tx) {
    // Accessors called on this root copy tx, so their statements join the transaction; inside fn,
    // the outer Query would still use its own handle.
    Query root(tx);
    return fn(root);
  });
}

const std::vector<TableInfo>& Tables() {
#define PLINDOR_QUERY_INFO_(R, q, home) TableInfo{&model::R::Meta, home},
  // Each entry expands with its own trailing comma, which a braced list permits after the last
  // one.
  static const std::vector<TableInfo> tables = {PLINDOR_QUERY_TABLES(PLINDOR_QUERY_INFO_)};
#undef PLINDOR_QUERY_INFO_
  return tables;
}

}  // namespace plindor::query
