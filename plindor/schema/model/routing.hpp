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

// No rows, laid out as `layout` (its columns, and `source` when given), as a derived table named
// `alias`: what a table that does not exist yet reads as.
orm::DB NoRows(const orm::DB& db, const orm::TableMeta& layout, std::string_view alias, std::string_view source = {});

// R's typed query on `table`, a table the game creates under a computed name (a chapter's, a
// month's), when the database has it (`exists`); else on no rows under that name, so that every
// condition, join and count on it still runs and a table not made yet reads as empty. Nothing
// creates such a table but the game.
template <orm::Record R>
orm::TypedQuery<R> TableOrNoRows(const orm::DB& db, const std::string& table, bool exists) {
  if (exists) return orm::TypedQuery<R>(db).Table(table);
  return orm::TypedQuery<R>(NoRows(db, R::Meta(), table)).As(table);
}
// The same, looking the table up first.
template <orm::Record R>
Result<orm::TypedQuery<R>> TableOrNoRows(const orm::DB& db, const std::string& table) {
  auto exists = db.HasTable(table);
  if (!exists) return std::unexpected(exists.error());
  return TableOrNoRows<R>(db, table, *exists);
}

// ---- families of tables read together ----

// How the name of a family's member continues its base name after "_".
enum class Suffix {
  Month,   // six digits, a year and a month: login_logs_202401
  Number,  // digits: a shard, a chapter id, a period (user_account_2, chapter_logs_100, changed_logs_2024)
};
struct Family {
  std::string_view base;
  Suffix suffix;
};
// Every family of split tables: the account shards, the month tables, the per-chapter tables and
// the change tables. Any other table, an operator's copy such as chapter_logs_user_details_bak
// included, belongs to none.
const std::vector<Family>& Families();
// The family of that base name, or none.
const Family* FamilyOf(std::string_view base);
// Whether `name` is "<base>_" and a suffix of the family's form.
bool IsMember(const Family& family, std::string_view name);
// The members of the family that the schema (by default the handle's database) has, by name; the
// base table not among them.
Result<std::vector<std::string>> FamilyTables(const orm::DB& db, const Family& family, std::string_view schema = {});
// The tables of the handle's database whose names continue a family's base name (changed_logs-old,
// chapter_logs_user_details_bak) but are neither a member of a family nor a family's base, by
// name: those the family look-ups leave out.
Result<std::vector<std::string>> LeftOutOfFamilies(const orm::DB& db);
// The monthly chapter_logs_user_details_<yyyymm> tables, not the base table.
Result<std::vector<std::string>> ChapterLogsUserDetailTables(const orm::DB& db);
// changed_logs, when the database has it, and its numbered tables (changed_logs_<n>).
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
