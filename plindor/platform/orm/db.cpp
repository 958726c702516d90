/*
 * Gathers the parts of a SQL statement call by call: a DB value carries a handle, a context, an
 * optional table description and a shared pointer to a State that holds the parts. Where a builder
 * has two forms, the const& one copies the value and hands over to the && one. State changes go
 * through With, which edits in place only for a sole owner, so a statement kept by the caller is
 * not altered by chains started from it. Mistakes in the caller's input are stored in the State
 * instead of being returned, and error() gives them out. Subqueries, unions and join sources are
 * rendered with ToSelect and embedded as text plus arguments, which must stay in the same order as
 * their placeholders.
 */
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/db_state.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/platform/orm/sql_log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace plindor::orm {

using namespace db_detail;

DB::DB(HandlePtr handle) : handle_(std::move(handle)) {}

// Copies the State, changes the copy and puts it in a new DB, so this value and others sharing the
// old State see no difference.
DB DB::With(const std::function<void(State&)>& change) const& {
  auto next = std::make_shared<State>(S(state_));
  change(*next);
  DB out = *this;
  out.state_ = std::move(next);
  return out;
}

DB DB::With(const std::function<void(State&)>& change) && {
  // A count of 1 means that no other DB holds this State. After DB(*this) in a const& builder the
  // count is at least 2, so the first step of a chain copies and later steps on the temporary
  // reuse that copy. A DB without a State takes the copying path too, as there is nothing to edit.
  if (!state_ || state_.use_count() != 1) return std::as_const(*this).With(change);
  change(const_cast<State&>(*state_));  // made by With or Table, and seen by no other statement
  return std::move(*this);
}

// ---- building ----

DB DB::WithContext(const Context& context) const& { return DB(*this).WithContext(context); }
// The context lives in the DB and not in the State, so setting it needs no State copy.
DB DB::WithContext(const Context& context) && {
  DB out = std::move(*this);
  out.context_ = context;
  return out;
}
DB DB::Debug() const& { return DB(*this).Debug(); }
DB DB::Debug() && {
  return std::move(*this).With([](State& s) { s.debug = true; });
}
DB DB::ReadDB() const& { return DB(*this).ReadDB(); }
DB DB::ReadDB() && {
  return std::move(*this).With([](State& s) { s.route = Route::Replica; });
}
DB DB::WriteDB() const& { return DB(*this).WriteDB(); }
DB DB::WriteDB() && {
  return std::move(*this).With([](State& s) { s.route = Route::Primary; });
}

DB DB::Session(const SessionConfig& config) const& { return DB(*this).Session(config); }
DB DB::Session(const SessionConfig& config) && {
  DB out = std::move(*this).With([&](State& s) {
    // The reset has to come before the settings below, or it would wipe them. The context, handle
    // and table description are outside the State and survive it.
    if (config.new_db) {
      State fresh;
      fresh.table = s.table;
      fresh.route = s.route;
      fresh.debug = s.debug;
      s = std::move(fresh);
    }
    // Both flags are combined with OR, so a config that leaves them false does not switch off what
    // the State still has set.
    s.dry_run = s.dry_run || config.dry_run;
    s.allow_global_update = s.allow_global_update || config.allow_global_update;
    if (config.recorder) s.recorder = config.recorder;
  });
  if (config.context) out.context_ = *config.context;
  return out;
}

DB DB::Clauses(std::vector<Clause> clauses) const& { return DB(*this).Clauses(std::move(clauses)); }
DB DB::Clauses(std::vector<Clause> clauses) && {
  const TableMeta* meta = meta_;
  // A clause that fails its check is still stored; the recorded error is what marks the statement
  // as bad, and an earlier error is never replaced. Conflict, locking and modifier clauses
  // overwrite the previous one of their kind, while index hints add up.
  return std::move(*this).With([&](State& s) {
    for (Clause& c : clauses) {
      if (auto* oc = std::get_if<OnConflict>(&c)) {
        // Column names can be checked only when a table description is set; without one they pass
        // unchecked.
        if (meta)
          for (const std::string& col : oc->update)
            if (!meta->Find(col) && !s.error) s.error = Error(fmt::format("unknown column \"{}\" in the conflict update", col));
        s.on_conflict = std::move(*oc);
      } else if (auto* lk = std::get_if<Locking>(&c)) {
        // The comparison is exact: an empty option is accepted, but "nowait" in lower case is an
        // error.
        if (!lk->options.empty() && lk->options != "NOWAIT" && lk->options != "SKIP LOCKED" && !s.error)
          s.error = Error(fmt::format("unsupported locking option \"{}\"", lk->options));
        s.lock = std::move(*lk);
      } else if (auto* hint = std::get_if<IndexHint>(&c)) {
        if (hint->indexes.empty() && !s.error) s.error = Error("index hint names no index");
        s.hints.push_back(std::move(*hint));
      } else if (auto* mod = std::get_if<InsertModifier>(&c)) {
        static const char* allowed[] = {"IGNORE", "LOW_PRIORITY", "HIGH_PRIORITY", "DELAYED"};
        if (std::find(std::begin(allowed), std::end(allowed), mod->modifier) == std::end(allowed) && !s.error)
          s.error = Error(fmt::format("unsupported insert modifier \"{}\"", mod->modifier));
        s.insert_modifier = mod->modifier;
      } else if (auto* sel = std::get_if<SelectModifier>(&c)) {
        if (sel->modifier != "SQL_BIG_RESULT" && sel->modifier != "SQL_SMALL_RESULT" && !s.error)
          s.error = Error(fmt::format("unsupported select modifier \"{}\"", sel->modifier));
        s.select_modifier = sel->modifier;
      }
    }
  });
}

DB DB::Where(std::vector<Cond> conds) const& { return DB(*this).Where(std::move(conds)); }
DB DB::Where(std::vector<Cond> conds) && {
  if (conds.empty()) return std::move(*this);
  return std::move(*this).With([&](State& s) {
    // The false flag is shared with Not and WhereText entries; Or pushes true, which is what sets
    // its entries apart in the same list.
    for (Cond& c : conds) s.where.push_back({std::move(c), false});
  });
}

DB DB::WhereText(std::string_view sql, std::vector<RawArg> args) const& { return DB(*this).WhereText(sql, std::move(args)); }
DB DB::WhereText(std::string_view sql, std::vector<RawArg> args) && {
  BoundText bound = BindText(sql, std::move(args));
  return std::move(*this).With([&](State& s) {
    if (!bound.error.empty() && !s.error) s.error = Error(bound.error);
    Cond c(std::move(bound.expr.sql), std::move(bound.expr.args));
    // Caller text may contain a bare OR, so it is marked as not grouped. Code that combines
    // conditions, such as Or and JoinKind, puts brackets around those so that AND does not bind to
    // only half of them.
    c.grouped = false;
    s.where.push_back({std::move(c), false});
  });
}

DB DB::Or(std::vector<Cond> conds) const& { return DB(*this).Or(std::move(conds)); }
// Joins the conditions with AND into one entry. Grouped "a = 1" and ungrouped "b = 2 OR c = 3"
// become "(a = 1 AND (b = 2 OR c = 3))".
DB DB::Or(std::vector<Cond> conds) && {
  if (conds.empty()) return std::move(*this);
  Cond group;
  for (std::size_t i = 0; i < conds.size(); ++i) {
    if (i) group.sql += " AND ";
    group.sql += conds[i].grouped ? conds[i].sql : "(" + conds[i].sql + ")";
    Append(group.args, conds[i].args);
  }
  // A single condition needs no outer brackets: it was either grouped already or bracketed in the
  // loop.
  if (conds.size() > 1) group.sql = "(" + group.sql + ")";
  return std::move(*this).With([&](State& s) { s.where.push_back({std::move(group), true}); });
}

DB DB::Not(std::vector<Cond> conds) const& { return DB(*this).Not(std::move(conds)); }
DB DB::Not(std::vector<Cond> conds) && {
  if (conds.empty()) return std::move(*this);
  return std::move(*this).With([&](State& s) {
    // Each condition is negated on its own, so two conditions give two entries, "NOT (a)" and "NOT
    // (b)", and not one "NOT (a AND b)".
    for (Cond& c : conds) s.where.push_back({Cond("NOT (" + c.sql + ")", std::move(c.args)), false});
  });
}

DB DB::Exists(const DB& subquery) const& { return DB(*this).Exists(subquery); }
// Renders the subquery at once, so later changes to it have no effect here. Its error is taken
// over unless this statement already has one.
DB DB::Exists(const DB& subquery) && {
  Expr sub = subquery.ToSelect();
  Cond c("EXISTS (" + sub.sql + ")", std::move(sub.args));
  DB out = std::move(*this).Where({std::move(c)});
  if (const Error* e = subquery.error()) return std::move(out).With([&](State& s) {
      if (!s.error) s.error = *e;
    });
  return out;
}

namespace {
// The first caller text of a list that did not bind becomes the statement's error.
void NoteBindErrors(DB::State& s, const std::vector<Expr>& exprs) {
  // An error from an earlier step wins over a text that failed to bind here.
  if (s.error) return;
  for (const Expr& e : exprs)
    if (!e.error.empty()) {
      s.error = Error(e.error);
      return;
    }
}
}  // namespace

DB DB::Select(std::vector<Expr> columns) const& { return DB(*this).Select(std::move(columns)); }
DB DB::Select(std::vector<Expr> columns) && {
  if (columns.empty()) return std::move(*this);
  return std::move(*this).With([&](State& s) {
    // Must run before the move below, since it reads the list.
    NoteBindErrors(s, columns);
    // Replaces an earlier column list, unlike Order and Group, which append. An empty call has
    // already returned and keeps the earlier list.
    s.select = std::move(columns);
  });
}
DB DB::Distinct(std::vector<Expr> columns) const& { return DB(*this).Distinct(std::move(columns)); }
DB DB::Distinct(std::vector<Expr> columns) && {
  return std::move(*this).With([&](State& s) {
    NoteBindErrors(s, columns);
    s.distinct = true;
    // Without columns, DISTINCT applies to whatever an earlier Select chose.
    if (!columns.empty()) s.select = std::move(columns);
  });
}
DB DB::Omit(std::vector<std::string> columns) const& { return DB(*this).Omit(std::move(columns)); }
DB DB::Omit(std::vector<std::string> columns) && {
  return std::move(*this).With([&](State& s) { s.omit.insert(s.omit.end(), columns.begin(), columns.end()); });
}
DB DB::Order(std::vector<Expr> columns) const& { return DB(*this).Order(std::move(columns)); }
DB DB::Order(std::vector<Expr> columns) && {
  if (columns.empty()) return std::move(*this);
  return std::move(*this).With([&](State& s) {
    NoteBindErrors(s, columns);
    s.order.insert(s.order.end(), columns.begin(), columns.end());
  });
}
DB DB::Group(std::vector<Expr> columns) const& { return DB(*this).Group(std::move(columns)); }
DB DB::Group(std::vector<Expr> columns) && {
  if (columns.empty()) return std::move(*this);
  return std::move(*this).With([&](State& s) {
    NoteBindErrors(s, columns);
    s.group.insert(s.group.end(), columns.begin(), columns.end());
  });
}
DB DB::Having(std::vector<Cond> conds) const& { return DB(*this).Having(std::move(conds)); }
DB DB::Having(std::vector<Cond> conds) && {
  if (conds.empty()) return std::move(*this);
  return std::move(*this).With([&](State& s) { s.having.insert(s.having.end(), conds.begin(), conds.end()); });
}

DB DB::JoinKind(const char* kind, const JoinSource& table, std::vector<Cond> on) const& { return DB(*this).JoinKind(kind, table, std::move(on)); }
// Builds text such as " LEFT JOIN t ON a = 1 AND (b = 2 OR c = 3)"; the leading space lets it
// follow other SQL directly. With no condition it records an error and adds no join.
DB DB::JoinKind(const char* kind, const JoinSource& table, std::vector<Cond> on) && {
  return std::move(*this).With([&](State& s) {
    if (!table.error.empty() && !s.error) s.error = Error(table.error);
    if (on.empty()) {
      if (!s.error) s.error = Error("join condition is empty");
      return;
    }
    // The source's arguments go in first because its placeholders, for instance those of a
    // subquery from AsJoinSource, stand before the ones in the ON part.
    Expr j(std::string(" ") + kind + " " + table.source.sql + " ON ", table.source.args);
    for (std::size_t i = 0; i < on.size(); ++i) {
      if (i) j.sql += " AND ";
      j.sql += on[i].grouped ? on[i].sql : "(" + on[i].sql + ")";
      Append(j.args, on[i].args);
    }
    s.joins.push_back(std::move(j));
  });
}
DB DB::Join(const JoinSource& table, std::vector<Cond> on) const& { return DB(*this).Join(table, std::move(on)); }
DB DB::Join(const JoinSource& table, std::vector<Cond> on) && { return std::move(*this).JoinKind("INNER JOIN", table, std::move(on)); }
DB DB::LeftJoin(const JoinSource& table, std::vector<Cond> on) const& { return DB(*this).LeftJoin(table, std::move(on)); }
DB DB::LeftJoin(const JoinSource& table, std::vector<Cond> on) && { return std::move(*this).JoinKind("LEFT JOIN", table, std::move(on)); }
DB DB::RightJoin(const JoinSource& table, std::vector<Cond> on) const& { return DB(*this).RightJoin(table, std::move(on)); }
DB DB::RightJoin(const JoinSource& table, std::vector<Cond> on) && { return std::move(*this).JoinKind("RIGHT JOIN", table, std::move(on)); }

DB DB::Limit(std::int64_t n) const& { return DB(*this).Limit(n); }
DB DB::Limit(std::int64_t n) && {
  return std::move(*this).With([&](State& s) {
    // Limit(10) then Limit(0) stays at 10, Limit(0) alone gives 0, and Limit(10) then Limit(-1)
    // leaves no limit.
    if (n < 0) s.limit.reset();
    else if (n > 0) s.limit = n;
    else if (!s.limit) s.limit = 0;  // 0 keeps an earlier limit
  });
}
DB DB::Offset(std::int64_t n) const& { return DB(*this).Offset(n); }
DB DB::Offset(std::int64_t n) && {
  return std::move(*this).With([&](State& s) {
    // Offset(20) then Offset(0) stays at 20; only a negative value brings it back to 0.
    if (n < 0) s.offset = 0;
    else if (n > 0) s.offset = n;
  });
}
DB DB::Unscoped() const& { return DB(*this).Unscoped(); }
DB DB::Unscoped() && {
  return std::move(*this).With([](State& s) { s.unscoped = true; });
}
DB DB::Attrs(std::vector<Assignment> values) const& { return DB(*this).Attrs(std::move(values)); }
DB DB::Attrs(std::vector<Assignment> values) && {
  return std::move(*this).With([&](State& s) { s.attrs.insert(s.attrs.end(), values.begin(), values.end()); });
}
DB DB::Assign(std::vector<Assignment> values) const& { return DB(*this).Assign(std::move(values)); }
DB DB::Assign(std::vector<Assignment> values) && {
  return std::move(*this).With([&](State& s) { s.assign.insert(s.assign.end(), values.begin(), values.end()); });
}
DB DB::DeferScopes(std::vector<Scope> scopes) const& { return DB(*this).DeferScopes(std::move(scopes)); }
// Only stores the scopes in the State, whereas Scopes runs them straight away.
DB DB::DeferScopes(std::vector<Scope> scopes) && {
  return std::move(*this).With([&](State& s) { s.scopes.insert(s.scopes.end(), scopes.begin(), scopes.end()); });
}
DB DB::Scopes(std::vector<Scope> scopes) const& { return DB(*this).Scopes(std::move(scopes)); }
DB DB::Scopes(std::vector<Scope> scopes) && {
  DB out = std::move(*this);
  // Scopes run in list order, each receiving the result of the one before.
  for (const Scope& scope : scopes) out = scope(out);
  return out;
}

// Starts a new statement: conditions, joins, limits and any stored error are left behind, and only
// the settings copied below carry over. The handle, context and table description stay, as they
// belong to the DB. A new State field that should outlast this call has to be copied here.
DB DB::Table(std::string_view name) const {
  DB out = *this;
  auto s = std::make_shared<State>();
  const State& old = S(state_);
  s->table = std::string(name);
  s->route = old.route;
  s->debug = old.debug;
  s->dry_run = old.dry_run;
  s->allow_global_update = old.allow_global_update;
  s->recorder = old.recorder;
  out.state_ = std::move(s);
  return out;
}

DB DB::From(const DB& subquery, std::string_view alias) const {
  DB out = Table("");
  // The rows now come from the subquery, so the old table description is dropped. Clauses then
  // skips its column check, TableName is empty and QualifierName gives the alias.
  out.meta_ = nullptr;
  Expr sub = subquery.ToSelect();
  return out.With([&](State& s) {
    s.from = std::move(sub);
    s.alias = std::string(alias);
    // No check for an earlier error is needed, because Table has just made a State without one.
    if (const Error* e = subquery.error()) s.error = *e;
  });
}

DB DB::Retarget(std::string_view name) const& { return DB(*this).Retarget(name); }
// Changes the table name alone and keeps the conditions and other parts, which Table would
// discard.
DB DB::Retarget(std::string_view name) && {
  return std::move(*this).With([&](State& s) { s.table = std::string(name); });
}

DB DB::As(std::string_view alias) const& { return DB(*this).As(alias); }
DB DB::As(std::string_view alias) && {
  return std::move(*this).With([&](State& s) { s.alias = std::string(alias); });
}

DB DB::Model(const TableMeta& meta) const& { return DB(*this).Model(meta); }
DB DB::Model(const TableMeta& meta) && {
  DB out = std::move(*this);
  // Only the address is kept, so the description must outlive this DB and its copies.
  out.meta_ = &meta;
  return out;
}

DB DB::RawText(std::string_view sql, std::vector<RawArg> args) const {
  BoundText bound = BindText(sql, std::move(args));
  DB out = Table("");
  out.meta_ = nullptr;
  // Changed in place: the state Table made is this statement's alone.
  return std::move(out).With([&](State& s) {
    s.raw = std::move(bound.expr);
    if (!bound.error.empty()) s.error = Error(bound.error);
  });
}

DB UnionAll(const std::vector<DB>& members) {
  // An empty list gives a query that returns no rows instead of invalid SQL. It starts from a
  // default DB, so it has no member's handle or context.
  if (members.empty()) return DB().Raw("SELECT 1 FROM DUAL WHERE 1 = 0");
  Expr all;
  std::optional<Error> error;
  for (std::size_t i = 0; i < members.size(); ++i) {
    Expr one = members[i].ToSelect();
    // Two members give "(A) UNION ALL (B)". The brackets keep a member's own ORDER BY or LIMIT
    // with that member.
    all.sql += (i ? " UNION ALL (" : "(") + one.sql + ")";
    Append(all.args, one.args);
    if (const Error* e = members[i].error(); e && !error) error = *e;
  }
  // The handle, context, route and other settings that Table keeps come from the first member;
  // those of the others are not used.
  DB base = members[0].Table("");
  base.meta_ = nullptr;
  return base.With([&](DB::State& s) {
    s.raw = std::move(all);
    s.error = std::move(error);
  });
}

// ---- what it is ----

const TableMeta* DB::model() const { return meta_; }
// An explicit name wins over the one in the table description; with neither, the result is empty.
std::string DB::TableName() const {
  const State& s = S(state_);
  if (!s.table.empty()) return s.table;
  return meta_ ? meta_->table : std::string();
}
const std::string& DB::Alias() const { return S(state_).alias; }
// The name for qualifying columns: once a table has an alias, SQL must refer to it by that alias.
std::string DB::QualifierName() const {
  const State& s = S(state_);
  return s.alias.empty() ? TableName() : s.alias;
}
DB DB::Failing(Error error) const& { return DB(*this).Failing(std::move(error)); }
// Lets a caller put its own error into the chain; it is ignored if one is already stored.
DB DB::Failing(Error error) && {
  return std::move(*this).With([&](State& s) {
    if (!s.error) s.error = std::move(error);
  });
}

// Null means no error. The pointer leads into the State, so copy the error before changing or
// dropping this DB.
const Error* DB::error() const {
  const State& s = S(state_);
  return s.error ? &*s.error : nullptr;
}

JoinSource DB::AsJoinSource() const {
  JoinSource j;
  Expr sub = ToSelect();
  // A derived table must have a name in MariaDB, so the table name stands in when no alias is set.
  std::string alias = Alias().empty() ? TableName() : Alias();
  j.source = Expr("(" + sub.sql + ") AS " + QuoteIdent(alias), std::move(sub.args));
  // Only the message is passed on; JoinKind makes it the error of the statement that joins this
  // source.
  if (const Error* e = error()) j.error = e->message;
  return j;
}

}  // namespace plindor::orm
