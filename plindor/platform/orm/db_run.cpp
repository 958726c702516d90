/*
 * Runs statements: reads, counts, updates, deletes, caller SQL and transactions. Reads meet in
 * Fetch, updates in RunUpdate and deletes in DeleteRecords; these and Count first take a finalized
 * copy, write its state as SQL through Render and hand that to Send. Send alone decides whether a
 * statement goes out, and whether to the transaction or the handle. The transaction methods put
 * the open transaction into a copy of the statement and pass it to the callback, so only
 * statements built from that copy run inside it.
 */
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/db_render.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/platform/orm/sql_log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace plindor::orm {

using namespace db_detail;

// ---- running ----

DB DB::Finalized() const {
  const State& s = S(state_);
  if (s.scopes.empty()) return *this;
  // The scopes are cleared before they run, so finalizing the result again, as RunUpdate does when
  // DeleteRecords calls it, doesn't apply them twice.
  DB out = With([](State& st) { st.scopes.clear(); });
  for (const Scope& scope : s.scopes) out = scope(std::move(out));  // each changes the one state in place
  return out;
}

// The checks go in order: an error kept while building, then a finished context, then dry run. A
// dry run therefore still reports a broken statement, and otherwise returns an empty Outcome,
// which callers must accept as no rows.
Result<Outcome> DB::Send(const Expr& sql, bool read, const RowSink* on_row) const {
  const State& s = S(state_);
  if (s.error) return std::unexpected(*s.error);
  if (std::string done = context_.Done(); !done.empty()) return Fail(done);
  if (s.dry_run) {
    if (s.recorder) s.recorder->push_back(sql);
    return Outcome{};
  }
  Request r;
  r.sql = sql.sql;
  r.args = sql.args;
  r.read = read;
  r.route = s.route;
  r.context = &context_;
  r.debug = s.debug;
  r.on_row = on_row;
  // The caller is looked up only when the statement is to be logged; inside a transaction, the
  // transaction's own setting decides.
  if (s.debug || (tx_ ? tx_->logs_sql() : handle_ && handle_->logs_sql())) r.caller = SqlCaller();
  // The transaction comes before the handle, so that reads inside it see its own uncommitted
  // writes.
  if (tx_) return tx_->Run(r);
  if (!handle_) return Fail("sql: no database handle");
  return handle_->Run(r);
}

Result<ResultSet> DB::Rows() const { return Read(Pick::All); }

Result<ResultSet> DB::Read(Pick pick) const {
  Result<ResultSet> rows;
  // A default Result already holds an empty ResultSet, so Fetch can fill it in place.
  auto r = Fetch(pick, nullptr, &*rows);
  if (!r) return std::unexpected(r.error());
  return rows;
}

Result<void> DB::ReadEach(Pick pick, const RowSink& on_row) const { return Fetch(pick, &on_row, nullptr); }

// Rows go to `on_row` one at a time or into `all` together; the callers here pass one and leave
// the other null.
Result<void> DB::Fetch(Pick pick, const RowSink* on_row, ResultSet* all) const {
  DB d = Finalized();
  const State& s = S(d.state_);
  Render r = RenderOf(d, s);
  const ColumnMeta* key = nullptr;  // the primary key after the order, for First and Last
  std::optional<std::int64_t> limit = s.limit;
  if (pick != Pick::All) {
    // A single-row pick replaces the limit built so far; the offset still applies.
    limit = 1;
    if (pick != Pick::Take && d.meta_ && d.meta_->order_key) key = &d.meta_->columns[*d.meta_->order_key];
  }
  // Caller SQL is sent as it is, without a copy.
  auto out = s.raw ? d.Send(*s.raw, true, on_row)
                   : d.Send(r.Select(s.order, limit, s.offset, {}, key, pick == Pick::Last), true, on_row);
  if (!out) return std::unexpected(out.error());
  if (all) *all = std::move(out->rows);
  return {};
}

Result<std::int64_t> DB::Count() const {
  DB d = Finalized();
  const State& s = S(d.state_);
  auto out = d.Send(RenderOf(d, s).Count(), true);
  if (!out) return std::unexpected(out.error());
  // A dry run has no rows, not even the one a COUNT returns.
  if (out->rows.rows() == 0) return 0;
  return IntCell(out->rows.at(0, 0));
}

// Sends one UPDATE of the `set` columns for rows matching both the statement's conditions and
// `extra`, and returns the affected count. `stamp` is false for a soft delete, which must leave
// the update time alone.
Result<std::int64_t> DB::RunUpdate(std::vector<std::pair<std::string, Expr>> set, std::vector<Cond> extra,
                                   bool stamp) const {
  DB d = Finalized();
  const State& s = S(d.state_);
  if (s.error) return std::unexpected(*s.error);
  // The deletion test Render adds doesn't count as a condition here: a statement without
  // conditions of its own would still change every live row.
  if (s.where.empty() && extra.empty() && !s.allow_global_update) return Fail(kMissingWhere);
  Render r = RenderOf(d, s);
  if (d.meta_ && stamp) {
    for (const ColumnMeta& c : d.meta_->columns) {
      // A value the caller gave wins over the automatic time.
      bool given = std::any_of(set.begin(), set.end(), [&](const auto& p) { return p.first == c.name; });
      if (c.auto_update_time && !given) set.emplace_back(c.name, Expr("?", {StampFor(c, Time::Now())}));
    }
  }
  // Stamps are added before this test, so an empty `set` still updates a type that has an
  // automatic update time; otherwise nothing is sent.
  if (set.empty()) return 0;
  Expr sql("UPDATE ");
  // Joins belong before SET in an UPDATE, and their bound values must come first too.
  r.From(sql);
  sql.sql += " SET ";
  for (std::size_t i = 0; i < set.size(); ++i) {
    sql.sql += (i ? "," : "") + QuoteIdent(r.qualifier) + "." + QuoteIdent(set[i].first) + "=";
    Fill(sql, set[i].second);
  }
  r.Where(sql, extra);
  if (s.joins.empty()) {
    r.List(sql, " ORDER BY ", s.order);
    if (s.limit) sql.sql += " LIMIT " + std::to_string(*s.limit);
  }
  auto out = d.Send(sql, false);
  if (!out) return std::unexpected(out.error());
  return out->affected;
}

Result<std::int64_t> DB::Update(const Field& column, const Value& value) const {
  Value v = value;
  // The mark holds if either the value or its column carries it.
  v.secret = v.secret || column.meta().secret;
  return RunUpdate({{column.ColumnName(), Expr("?", {std::move(v)})}}, {});
}
Result<std::int64_t> DB::Update(const Field& column, const Expr& value) const {
  if (!value.error.empty()) return Fail(value.error);
  return RunUpdate({{column.ColumnName(), value}}, {});
}
Result<std::int64_t> DB::Update(const Field& column, const SubQuery& value) const {
  // A subquery used as a value needs its own parentheses.
  return RunUpdate({{column.ColumnName(), Expr("(" + value.expr.sql + ")", value.expr.args)}}, {});
}
Result<std::int64_t> DB::Update(std::string_view column, const Value& value) const {
  // Goes through Updates so that the column name gets the same check.
  return Updates({{std::string(column), value}});
}

namespace {
// Accepts letters, digits and underscores only, so a dot, space or backtick is refused. The cast
// matters because std::isalnum is undefined for a negative char.
bool PlainIdentifier(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}
}  // namespace

Result<std::int64_t> DB::Updates(const std::map<std::string, Value>& values) const {
  const TableMeta* meta = model();
  std::vector<std::pair<std::string, Expr>> set;
  for (const auto& [column, value] : values) {
    // Keys may come from a request: only the table's own columns reach the SQL.
    const ColumnMeta* c = meta ? meta->Find(column) : nullptr;
    // With a record type the key must be one of its columns; without one it must be a plain
    // identifier. One bad key refuses the whole update before anything is sent.
    if (meta ? !c : !PlainIdentifier(column)) return Fail(fmt::format("unknown column \"{}\"", column));
    Value v = value;
    v.secret = v.secret || (c && c->secret);
    set.emplace_back(column, Expr("?", {std::move(v)}));
  }
  return RunUpdate(std::move(set), {});
}

Result<std::int64_t> DB::Delete() const { return DeleteRecords({}); }

// With records, their primary keys are added to the statement's conditions; without any, the
// conditions alone choose the rows.
Result<std::int64_t> DB::DeleteRecords(std::span<const void* const> records) const {
  if (records.size() > kIdsPerStatement) {
    // The keys of a statement stay far below the server's placeholder limit.
    std::int64_t affected = 0;
    // Each batch is a statement of its own: if the size were 1000, 2500 records would go as 1000,
    // 1000 and 500. A caller needing all or nothing must be in a transaction.
    for (std::size_t at = 0; at < records.size(); at += kIdsPerStatement) {
      auto n = DeleteRecords(records.subspan(at, std::min(kIdsPerStatement, records.size() - at)));
      if (!n) return n;
      affected += *n;
    }
    return affected;
  }
  DB d = Finalized();
  const State& s = S(d.state_);
  if (s.error) return std::unexpected(*s.error);
  Render r = RenderOf(d, s);
  std::vector<Cond> extra;
  if (!records.empty()) {
    if (!d.meta_ || d.meta_->primary.empty()) return Fail("delete of records needs a table with a primary key");
    const ColumnMeta& key = d.meta_->columns[d.meta_->primary[0]];
    std::vector<Value> keys;
    for (const void* rec : records)
      if (!IsZeroField(key.kind, key.Address(rec))) keys.push_back(LoadValue(key.kind, key.Address(rec)));
    // Records with a zero key were skipped. If none is left this must fail, since going on without
    // the key condition would delete whatever the other conditions match.
    if (keys.empty()) return Fail("delete of records without primary keys");
    Cond in(QuoteIdent(r.qualifier) + "." + QuoteIdent(key.name) + " IN (", keys);
    // One placeholder per key: keys 7, 9 and 12 give IN (?,?,?).
    for (std::size_t i = 0; i < keys.size(); ++i) in.sql += i ? ",?" : "?";
    in.sql += ")";
    extra.push_back(std::move(in));
  }
  // A soft delete only sets the deletion time. RunUpdate makes the missing-condition check, and
  // its deletion test skips rows already deleted, so they keep their first time.
  if (r.SoftDelete()) {
    const ColumnMeta& del = d.meta_->columns[*d.meta_->deleted_at];
    return d.RunUpdate({{del.name, Expr("?", {Value(Time::Now())})}}, std::move(extra), false);
  }
  if (s.where.empty() && extra.empty() && !s.allow_global_update) return Fail(kMissingWhere);
  Expr sql;
  // With an alias or joins, DELETE must name the table that loses rows, as in DELETE `u` FROM
  // `users` AS `u`; rows of joined tables stay.
  bool multi = !s.alias.empty() || !s.joins.empty();
  sql.sql = multi ? "DELETE " + QuoteIdent(r.qualifier) + " FROM " : "DELETE FROM ";
  r.From(sql);
  r.Where(sql, extra);
  if (!multi) {
    r.List(sql, " ORDER BY ", s.order);
    if (s.limit) sql.sql += " LIMIT " + std::to_string(*s.limit);
  }
  auto out = d.Send(sql, false);
  if (!out) return std::unexpected(out.error());
  return out->affected;
}

Result<std::int64_t> DB::ExecText(std::string_view sql, std::vector<RawArg> args) const {
  BoundText bound = BindText(sql, std::move(args));
  if (!bound.error.empty()) return Fail(bound.error);
  // Sent from this statement directly: clauses and deferred scopes don't affect caller SQL, but
  // its error, context and dry run do.
  auto out = Send(bound.expr, false);
  if (!out) return std::unexpected(out.error());
  return out->affected;
}

Result<void> DB::Transaction(const std::function<Result<void>(DB tx)>& fn) const {
  // There is no savepoint: when fn fails here, its changes are undone only if the outer callback
  // fails as well.
  if (tx_) return fn(*this);  // already inside one: the caller's transaction covers it
  if (!handle_) return Fail("sql: no database handle");
  auto tx = handle_->Begin(context_);
  if (!tx) return std::unexpected(tx.error());
  DB inner = *this;
  inner.tx_ = *tx;
  Result<void> r;
  try {
    r = fn(inner);
  } catch (...) {
    (void)(*tx)->Rollback();
    throw;
  }
  // The rollback's own result is dropped, so the caller gets the error of fn.
  if (!r) {
    (void)(*tx)->Rollback();
    return r;
  }
  return (*tx)->Commit();
}

Result<void> DB::LockedTransaction(std::string_view lock, std::chrono::seconds wait,
                                   const std::function<Result<void>(DB tx)>& fn) const {
  // Inside an outer transaction the lock would be given back before the outer commit, letting the
  // next holder in too early.
  if (tx_) return Fail("sql: a named lock needs a transaction of its own");
  if (!handle_) return Fail("sql: no database handle");
  auto tx = handle_->Begin(context_);
  if (!tx) return std::unexpected(tx.error());
  DB inner = *this;
  inner.tx_ = *tx;
  // Named locks are server-wide and at most 64 characters: the name is scoped to the database
  // and hashed, so any text fits.
  constexpr std::string_view kName = "MD5(CONCAT(DATABASE(), '/', ?))";
  const Value name[] = {Value(std::string(lock))};
  const std::string release_sql = fmt::format("DO RELEASE_LOCK({})", kName);
  Request release;
  release.sql = release_sql;
  release.args = name;
  // A named lock belongs to the session that took it, so it is taken through the transaction,
  // whose connection also releases it.
  auto taken = inner.Raw(fmt::format("SELECT GET_LOCK({}, ?)", kName), std::string(lock),
                         static_cast<std::int64_t>(wait.count()))
                   .Rows();
  if (!taken) {
    (void)(*tx)->Rollback(release);  // in case it was taken before the answer was lost
    return std::unexpected(taken.error());
  }
  // GET_LOCK answers 1 when taken, 0 on a timeout and NULL on an error.
  if (taken->rows() != 1 || IntCell(taken->at(0, 0)) != 1) {
    return Fail(fmt::format("sql: lock \"{}\" not taken within {}s", lock, wait.count()));
  }
  Result<void> r;
  try {
    r = fn(inner);
  } catch (...) {
    (void)(*tx)->Rollback(release);
    throw;
  }
  if (!r) {
    (void)(*tx)->Rollback(release);
    return r;
  }
  // Released only after the commit, so the next holder sees these changes.
  return (*tx)->Commit(release);
}

Result<bool> DB::HasTable(std::string_view name) const {
  auto rows = Raw("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? "
                  "AND TABLE_TYPE = 'BASE TABLE'",
                  std::string(name))
                  .Rows();
  if (!rows) return std::unexpected(rows.error());
  return rows->rows() == 1 && IntCell(rows->at(0, 0)) > 0;
}

}  // namespace plindor::orm
