// Routing rules of the split tables: account shards, month tables, per-chapter tables, and the
// families of tables read together with UNION ALL. Each rule is a scope that points a statement
// (or a handle) at the physical table, or a statement over several tables. Pure functions of
// their arguments, except the catalogue look-ups; safe from any thread.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/typed.hpp"
#include "plindor/schema/model/changed_log.hpp"
#include "plindor/schema/model/chapter_log.hpp"
#include "plindor/schema/model/chapter_logs_user_detail.hpp"
#include "plindor/schema/model/user_account.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::model {

// The number of account shards.
inline constexpr unsigned TblCnt = 4;

// "<base>_<n>", n = (id AND 0x3fff) mod TblCnt with 0 read as TblCnt; logged at debug level.
std::string subTableI(std::int64_t gId, std::string_view baseTableName);
std::string GetAccountTable(std::int64_t accId, std::string_view baseTableName);
// The shard of the account id (the record gives only the base name).
orm::Scope UserAccountTable(const UserAccount& record, std::int64_t id);

// ---- month tables ----

// The span of time a request asks about, both ends included.
struct Period {
  orm::Time from, to;
  static Period Day(orm::Time day) { return {day, day}; }
};

// "<base>_<yyyymm>" of `at` in the +08:00 zone.
std::string MonthTableName(std::string_view base, orm::Time at);
// The month table names of every month the period covers, in order (a reversed period covers
// the month of its start); no period: the current month.
std::vector<std::string> MonthTableNames(std::string_view base, const std::optional<Period>& period);
// The tables that hold the period's rows: for each month it covers, its month table when the
// database has it, else the base table (named once however many months lack a table). A failed
// look-up is the error: no month is guessed to be the base table.
Result<std::vector<std::string>> TablesOfPeriod(const orm::DB& db, std::string_view base,
                                                const std::optional<Period>& period);
// "<base>_<yyyymm>" of `at` when the database has that table, else the base: one day's table.
// A failed look-up leaves the statement failing with its error.
orm::Scope TableOfYearMonth(std::string base, orm::Time at);
// The name that scope points at, for statements written as SQL.
Result<std::string> TableNameOfYearMonth(const orm::DB& db, std::string base, orm::Time at);

// ---- per-chapter tables ----

// "chapter_logs_<id>".
std::string ChapterLogTableName(std::int64_t chapter_id);
// The per-chapter table of the record (ChapterInfo).
orm::Scope ChapterLogTable(ChapterLog record);

// ---- families of tables read together ----

// The tables of the handle's database whose names match the LIKE pattern, by name.
Result<std::vector<std::string>> TablesLike(const orm::DB& db, std::string_view pattern);
// The monthly chapter_logs_user_details_<…> tables, not the base table.
Result<std::vector<std::string>> ChapterLogsUserDetailTables(const orm::DB& db);
// changed_logs and every table whose name continues it.
Result<std::vector<std::string>> ChangedLogTables(const orm::DB& db);

// Narrows one member table of a union; the descriptor it gets is bound to that table.
template <orm::Record R>
using TableFilter = std::function<orm::Do<R>(const orm::TypedQuery<R>& table)>;

// The rows of every table that pass member(table), each selecting the layout's columns by name,
// joined with UNION ALL: a derived table named after the layout's table, which Where, Order,
// Limit, Count and Scan read like a table. No table: no rows. With `source`, each member also
// gives its table's position in `tables` (from 0) in a column of that name, so that an ordering
// can tell rows of different tables apart.
orm::DB UnionOfTables(const orm::DB& db, const orm::TableMeta& layout, const std::vector<std::string>& tables,
                      const std::function<orm::DB(const std::string& table)>& member, std::string_view source = {});

// UnionOfTables with a filter on R's descriptor: every value it binds is bound once per table.
template <orm::Record R>
orm::DB UnionOf(const orm::DB& db, const std::vector<std::string>& tables, const TableFilter<R>& filter = {}) {
  return UnionOfTables(db, R::Meta(), tables, [&](const std::string& table) {
    orm::TypedQuery<R> one = orm::TypedQuery<R>(db).Table(table);
    return filter ? filter(one).UnderlyingDB() : one.UnderlyingDB();
  });
}

// The rows of R's month tables that the period covers (TablesOfPeriod), merged; a failed
// look-up leaves the statement failing with its error.
template <orm::Record R>
orm::DB OverPeriod(const orm::DB& db, const std::optional<Period>& period, const TableFilter<R>& filter = {}) {
  auto tables = TablesOfPeriod(db, R::TableName(), period);
  if (!tables) return db.Failing(tables.error());
  return UnionOf<R>(db, *tables, filter);
}

}  // namespace plindor::model
