// A statement in the making on one database handle: the handle (or a transaction on it), the
// context, the table it addresses (chosen by a routing scope, Table or a record type) and the
// clauses built so far. A value: every builder returns a new statement and leaves its receiver
// as it was, so one statement can be the base of several queries. Not for sharing between tasks
// (each task builds its own), but the handle behind it is.
#pragma once

#include "plindor/platform/orm/column.hpp"
#include "plindor/platform/orm/exec.hpp"
#include "plindor/platform/orm/expr.hpp"
#include "plindor/platform/orm/handle.hpp"
#include "plindor/platform/orm/meta.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace plindor::orm {

// The error of a single-row read that found nothing; callers compare its text.
inline constexpr std::string_view kRecordNotFound = "record not found";
inline bool IsRecordNotFound(const Error& e) { return e.message == kRecordNotFound; }
// The server's or its client library's own error, which carries their error number and may name
// the server's user, host and schema; the layer's own texts (a missing row, a busy pool, a value
// that doesn't fit its field) carry none of theirs.
inline bool IsServerError(const Error& e) { return e.code > 0; }
// A statement that gave up waiting for a row lock another session holds (ER_LOCK_WAIT_TIMEOUT,
// after PoolOptions::lock_wait_timeout): the row is being changed elsewhere. Only the statement
// was undone; the connection stays in the pool.
inline constexpr int kLockWaitTimeoutCode = 1205;
inline bool IsLockWaitTimeout(const Error& e) { return e.code == kLockWaitTimeoutCode; }

// Settings of Session.
struct SessionConfig {
  bool dry_run = false;              // build the SQL, send nothing
  bool allow_global_update = false;  // Update/Updates/Delete without a condition
  bool new_db = false;               // drop the clauses built so far
  std::optional<Context> context;
  // Receives every statement a dry run would have sent.
  std::shared_ptr<std::vector<Expr>> recorder;
};

// Clauses for Clauses().
struct OnConflict {            // INSERT … ON DUPLICATE KEY UPDATE
  std::vector<std::string> columns;  // the conflicting key (MariaDB takes it from the table's keys)
  std::vector<std::string> update;   // columns that take the new row's values
  bool update_all = false;           // every column but the key and created_at
  bool do_nothing = false;           // keep the old row
};
struct Locking {
  enum class Strength { Update, Share } strength = Strength::Update;
  std::string options;  // "NOWAIT", "SKIP LOCKED"
};
struct IndexHint {
  enum class Kind { Use, Force, Ignore } kind = Kind::Use;
  std::vector<std::string> indexes;
};
struct InsertModifier {
  std::string modifier;  // "IGNORE"
};
struct SelectModifier {
  std::string modifier;  // "SQL_BIG_RESULT": a grouping sorts instead of filling a temporary table
};
using Clause = std::variant<OnConflict, Locking, IndexHint, InsertModifier, SelectModifier>;

class DB;
// A function from statement to statement: a routing rule or a reusable filter. Applied by
// DB::Scopes at once, and by a typed statement's Scopes when its finisher runs.
using Scope = std::function<DB(DB)>;

// The table of a join: a typed query's table (with its alias) or a statement as a derived table.
struct JoinSource {
  Expr source;
  std::string error;
};

class DB {
 public:
  struct State;

  DB() = default;
  DB(HandlePtr handle);  // NOLINT: a handle is a statement with nothing built yet

  // ---- building ----
  DB WithContext(const Context& context) const&;
  DB WithContext(const Context& context) &&;
  // The statement failing with `error` whenever it runs, sending nothing: for a routing rule
  // whose own look-up failed.
  DB Failing(Error error) const&;
  DB Failing(Error error) &&;
  DB Debug() const&;
  DB Debug() &&;
  DB ReadDB() const&;
  DB ReadDB() &&;
  DB WriteDB() const&;
  DB WriteDB() &&;
  DB Session(const SessionConfig& config) const&;
  DB Session(const SessionConfig& config) &&;
  DB Clauses(std::vector<Clause> clauses) const&;
  DB Clauses(std::vector<Clause> clauses) &&;
  template <class... C>
  DB Clauses(C&&... clauses) const& {
    return Clauses(std::vector<Clause>{Clause(std::forward<C>(clauses))...});
  }
  template <class... C>
  DB Clauses(C&&... clauses) && {
    return std::move(*this).Clauses(std::vector<Clause>{Clause(std::forward<C>(clauses))...});
  }


  DB Where(std::vector<Cond> conds) const&;
  DB Where(std::vector<Cond> conds) &&;
  DB Or(std::vector<Cond> conds) const&;
  DB Or(std::vector<Cond> conds) &&;
  DB Not(std::vector<Cond> conds) const&;
  DB Not(std::vector<Cond> conds) &&;
  // Caller text with `?` placeholders: Where("accId in ?", ids).
  template <class... A>
  DB Where(std::string_view sql, A&&... args) const& {
    return WhereText(sql, RawArgs(std::forward<A>(args)...));
  }
  template <class... A>
  DB Where(std::string_view sql, A&&... args) && {
    return std::move(*this).WhereText(sql, RawArgs(std::forward<A>(args)...));
  }
  DB Exists(const DB& subquery) const&;
  DB Exists(const DB& subquery) &&;


  DB Select(std::vector<Expr> columns) const&;
  DB Select(std::vector<Expr> columns) &&;
  template <class... A>
  DB Select(std::string_view sql, A&&... args) const& {
    return Select(std::vector<Expr>{Expression(sql, std::forward<A>(args)...)});
  }
  template <class... A>
  DB Select(std::string_view sql, A&&... args) && {
    return std::move(*this).Select(std::vector<Expr>{Expression(sql, std::forward<A>(args)...)});
  }
  DB Distinct(std::vector<Expr> columns) const&;
  DB Distinct(std::vector<Expr> columns) &&;
  DB Omit(std::vector<std::string> columns) const&;
  DB Omit(std::vector<std::string> columns) &&;
  DB Order(std::vector<Expr> columns) const&;
  DB Order(std::vector<Expr> columns) &&;
  DB Group(std::vector<Expr> columns) const&;
  DB Group(std::vector<Expr> columns) &&;
  DB Having(std::vector<Cond> conds) const&;
  DB Having(std::vector<Cond> conds) &&;
  DB Join(const JoinSource& table, std::vector<Cond> on) const&;
  DB Join(const JoinSource& table, std::vector<Cond> on) &&;
  DB LeftJoin(const JoinSource& table, std::vector<Cond> on) const&;
  DB LeftJoin(const JoinSource& table, std::vector<Cond> on) &&;
  DB RightJoin(const JoinSource& table, std::vector<Cond> on) const&;
  DB RightJoin(const JoinSource& table, std::vector<Cond> on) &&;
  DB Limit(std::int64_t n) const&;
  DB Limit(std::int64_t n) &&;
  DB Offset(std::int64_t n) const&;
  DB Offset(std::int64_t n) &&;
  DB Unscoped() const&;
  DB Unscoped() &&;
  DB Attrs(std::vector<Assignment> values) const&;
  DB Attrs(std::vector<Assignment> values) &&;
  DB Assign(std::vector<Assignment> values) const&;
  DB Assign(std::vector<Assignment> values) &&;
  // Keeps the scopes for the finisher, which applies them in order on a copy.
  DB DeferScopes(std::vector<Scope> scopes) const&;
  DB DeferScopes(std::vector<Scope> scopes) &&;
  // Applies each scope now, in order.
  DB Scopes(std::vector<Scope> scopes) const&;
  DB Scopes(std::vector<Scope> scopes) &&;
  template <class... S>
  DB Scopes(S&&... scopes) const& {
    return Scopes(std::vector<Scope>{Scope(std::forward<S>(scopes))...});
  }

  // A fresh statement on another table (earlier clauses dropped), or on a derived table.
  DB Table(std::string_view name) const;
  DB From(const DB& subquery, std::string_view alias) const;
  // The same statement on another table (a routing rule's step): clauses kept.
  DB Retarget(std::string_view name) const&;
  DB Retarget(std::string_view name) &&;
  // The statement's table under an alias: FROM `t` AS `alias`.
  DB As(std::string_view alias) const&;
  DB As(std::string_view alias) &&;
  // Binds the statement to a record type: its table (unless one is chosen), soft delete, keys.
  DB Model(const TableMeta& meta) const&;
  DB Model(const TableMeta& meta) &&;
  // A statement that is caller SQL: Raw("SELECT … WHERE a = ?", 1).Scan(rows).
  template <class... A>
  DB Raw(std::string_view sql, A&&... args) const {
    return RawText(sql, RawArgs(std::forward<A>(args)...));
  }

  // ---- what it is ----
  const HandlePtr& handle() const { return handle_; }
  const Context& context() const { return context_; }
  const TableMeta* model() const;
  // The table it addresses: the routed or chosen name, else the record type's.
  std::string TableName() const;
  const std::string& Alias() const;
  // The name its columns are qualified with: the alias, else the table name.
  std::string QualifierName() const;
  const Error* error() const;
  // The SELECT it would send, for subqueries, joins and tests.
  Expr ToSelect() const;
  operator SubQuery() const { return SubQuery{ToSelect()}; }
  JoinSource AsJoinSource() const;

  // ---- running ----
  Result<ResultSet> Rows() const;       // SELECT (or the raw statement)
  // Rows into a record, a described row, a value or a list of them (defined in scan.hpp).
  template <class D>
  Result<void> Scan(D& dest) const;
  template <class D>
  Result<void> Find(std::vector<D>& dest) const {
    return Scan(dest);
  }
  // One row into a record or described row; "record not found" when none matches.
  template <class D>
  Result<void> First(D& dest) const;
  template <class D>
  Result<void> Take(D& dest) const;
  Result<std::int64_t> Count() const;
  Result<std::int64_t> Update(const Field& column, const Value& value) const;
  Result<std::int64_t> Update(const Field& column, const Expr& value) const;
  Result<std::int64_t> Update(const Field& column, const SubQuery& value) const;
  Result<std::int64_t> Update(std::string_view column, const Value& value) const;
  // Every entry, zeros included; keys must be columns of the record type (or plain names).
  Result<std::int64_t> Updates(const std::map<std::string, Value>& values) const;
  Result<std::int64_t> Delete() const;
  // Runs caller SQL that returns no rows; the rows it changed.
  template <class... A>
  Result<std::int64_t> Exec(std::string_view sql, A&&... args) const {
    return ExecText(sql, RawArgs(std::forward<A>(args)...));
  }
  // Runs fn in a transaction on the primary: committed when it succeeds, rolled back otherwise.
  Result<void> Transaction(const std::function<Result<void>(DB tx)>& fn) const;
  // The same under the named lock `lock` of this database (GET_LOCK): transactions under one
  // name run one at a time, others do not wait. The lock is awaited at most `wait`, taken
  // before fn's first statement and given back after the commit or rollback.
  Result<void> LockedTransaction(std::string_view lock, std::chrono::seconds wait,
                                 const std::function<Result<void>(DB tx)>& fn) const;
  // Whether the database has a base table of this name (schema inspection).
  Result<bool> HasTable(std::string_view name) const;

  // ---- record-level steps the typed statements build on ----
  enum class Pick { All, First, Take, Last };
  Result<ResultSet> Read(Pick pick) const;
  // The rows one at a time through `on_row` (a list read without holding every cell at once).
  Result<void> ReadEach(Pick pick, const RowSink& on_row) const;
  // INSERT of the records (one statement); writes assigned keys, times and defaults back.
  Result<void> Insert(std::span<void* const> records, bool upsert) const;
  Result<std::int64_t> UpdateRecord(const void* record) const;
  Result<std::int64_t> DeleteRecords(std::span<const void* const> records) const;
  // FirstOrInit into `record`; true when a row matched.
  Result<bool> FirstOrInit(void* record) const;
  Result<void> FirstOrCreate(void* record) const;
  // Reads in batches of n in key order; on_batch gets the rows, a statement on the same table
  // and the batch number from 1. Stops at the first error or a short batch.
  Result<void> ForEachBatch(int n,
                            const std::function<Result<void>(const ResultSet&, const DB&, int)>& on_batch) const;

 private:
  DB WhereText(std::string_view sql, std::vector<RawArg> args) const&;
  DB WhereText(std::string_view sql, std::vector<RawArg> args) &&;
  DB RawText(std::string_view sql, std::vector<RawArg> args) const;
  Result<std::int64_t> ExecText(std::string_view sql, std::vector<RawArg> args) const;
  DB With(const std::function<void(State&)>& change) const&;
  // In place when no other statement shares the state: a chain of builders on a temporary
  // copies nothing.
  DB With(const std::function<void(State&)>& change) &&;
  DB JoinKind(const char* kind, const JoinSource& table, std::vector<Cond> on) const&;
  DB JoinKind(const char* kind, const JoinSource& table, std::vector<Cond> on) &&;
  Result<Outcome> Send(const Expr& sql, bool read, const RowSink* on_row = nullptr) const;
  // UPDATE of the matched rows: column = expression pairs, plus conditions of the caller's own.
  Result<std::int64_t> RunUpdate(std::vector<std::pair<std::string, Expr>> set, std::vector<Cond> extra,
                                 bool stamp = true) const;
  DB Finalized() const;  // scopes applied (typed statements store them)
  Result<void> Fetch(Pick pick, const RowSink* on_row, ResultSet* all) const;

  friend DB UnionAll(const std::vector<DB>& members);
  HandlePtr handle_;
  TransactionPtr tx_;
  Context context_;
  const TableMeta* meta_ = nullptr;  // the record type, when bound to one
  std::shared_ptr<const State> state_;
};

// Decodes row `row` of `rows` into `record` by column name (see TableMeta::ScanTarget); result
// columns without a field are skipped, fields without a column untouched. A value that does not
// fit its field is an error naming the column.
Result<void> DecodeRow(const TableMeta& meta, const ResultSet& rows, std::size_t row, void* record,
                       const std::vector<int>& targets);
// The same, moving text out of the cells (the caller owns the rows and drops them after).
Result<void> DecodeRowTaking(const TableMeta& meta, ResultSet& rows, std::size_t row, void* record,
                             const std::vector<int>& targets);
std::vector<int> ScanTargets(const TableMeta& meta, const ResultSet& rows);
// One cell into a field of the given kind.
Result<void> StoreCell(FieldKind kind, void* field, const Cell& cell, std::chrono::seconds zone,
                       std::string_view column);
Value LoadValue(FieldKind kind, const void* field);
Result<void> StoreValue(const ColumnMeta& column, void* record, const Value& value);
bool IsZeroField(FieldKind kind, const void* field);

// UNION ALL of the statements, each in parentheses, their bound values in order; use it with
// Raw's Scan, or as a derived table with From.
DB UnionAll(const std::vector<DB>& members);

// The identity of a read, for sharing one run among identical ones: the database handle it goes
// to and the SELECT it would send with its bound values.
std::string ReadKey(const DB& statement);

}  // namespace plindor::orm
