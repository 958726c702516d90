#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/id_list.hpp"

#include "plindor/platform/orm/sql_log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace plindor::orm {

struct DB::State {
  std::string table;             // chosen by routing or Table; empty: the record type's
  std::string alias;
  std::optional<Expr> from;      // a derived table (From)
  std::optional<Expr> raw;       // caller SQL (Raw, UnionAll)

  std::vector<Expr> select;
  bool distinct = false;
  std::vector<std::string> omit;
  struct Where {
    Cond cond;
    bool is_or;
  };
  std::vector<Where> where;
  std::vector<Expr> joins;       // " LEFT JOIN … ON …" with its values
  std::vector<Expr> group;
  std::vector<Cond> having;
  std::vector<Expr> order;
  std::optional<std::int64_t> limit;
  std::int64_t offset = 0;

  std::optional<OnConflict> on_conflict;
  std::optional<Locking> lock;
  std::vector<IndexHint> hints;
  std::string insert_modifier;
  std::string select_modifier;

  bool unscoped = false;
  std::vector<Scope> scopes;
  std::vector<Assignment> attrs, assign;
  std::optional<Error> error;

  bool dry_run = false;
  bool allow_global_update = false;
  std::shared_ptr<std::vector<Expr>> recorder;
  Route route = Route::Auto;
  bool debug = false;
};

namespace {

const DB::State& Empty() {
  static const DB::State empty;
  return empty;
}

constexpr const char* kMissingWhere = "WHERE conditions required";
constexpr const char* kNoLimit = "18446744073709551615";  // OFFSET needs a LIMIT

void Append(std::vector<Value>& to, const std::vector<Value>& from) { to.insert(to.end(), from.begin(), from.end()); }

void Fill(Expr& out, const Expr& part) {
  out.sql += part.sql;
  Append(out.args, part.args);
}

Value StampFor(const ColumnMeta& c, const Time& now) {
  if (c.kind == FieldKind::Time) return Value(now);
  return Value(now.Unix());
}

}  // namespace

DB::DB(HandlePtr handle) : handle_(std::move(handle)) {}

static const DB::State& S(const std::shared_ptr<const DB::State>& s) { return s ? *s : Empty(); }

DB DB::With(const std::function<void(State&)>& change) const& {
  auto next = std::make_shared<State>(S(state_));
  change(*next);
  DB out = *this;
  out.state_ = std::move(next);
  return out;
}

DB DB::With(const std::function<void(State&)>& change) && {
  if (!state_ || state_.use_count() != 1) return std::as_const(*this).With(change);
  change(const_cast<State&>(*state_));  // made by With or Table, and seen by no other statement
  return std::move(*this);
}

// ---- building ----

DB DB::WithContext(const Context& context) const& { return DB(*this).WithContext(context); }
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
    if (config.new_db) {
      State fresh;
      fresh.table = s.table;
      fresh.route = s.route;
      fresh.debug = s.debug;
      s = std::move(fresh);
    }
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
  return std::move(*this).With([&](State& s) {
    for (Clause& c : clauses) {
      if (auto* oc = std::get_if<OnConflict>(&c)) {
        if (meta)
          for (const std::string& col : oc->update)
            if (!meta->Find(col) && !s.error) s.error = Error(fmt::format("unknown column \"{}\" in the conflict update", col));
        s.on_conflict = std::move(*oc);
      } else if (auto* lk = std::get_if<Locking>(&c)) {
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
    for (Cond& c : conds) s.where.push_back({std::move(c), false});
  });
}

DB DB::WhereText(std::string_view sql, std::vector<RawArg> args) const& { return DB(*this).WhereText(sql, std::move(args)); }
DB DB::WhereText(std::string_view sql, std::vector<RawArg> args) && {
  BoundText bound = BindText(sql, std::move(args));
  return std::move(*this).With([&](State& s) {
    if (!bound.error.empty() && !s.error) s.error = Error(bound.error);
    Cond c(std::move(bound.expr.sql), std::move(bound.expr.args));
    c.grouped = false;
    s.where.push_back({std::move(c), false});
  });
}

DB DB::Or(std::vector<Cond> conds) const& { return DB(*this).Or(std::move(conds)); }
DB DB::Or(std::vector<Cond> conds) && {
  if (conds.empty()) return std::move(*this);
  Cond group;
  for (std::size_t i = 0; i < conds.size(); ++i) {
    if (i) group.sql += " AND ";
    group.sql += conds[i].grouped ? conds[i].sql : "(" + conds[i].sql + ")";
    Append(group.args, conds[i].args);
  }
  if (conds.size() > 1) group.sql = "(" + group.sql + ")";
  return std::move(*this).With([&](State& s) { s.where.push_back({std::move(group), true}); });
}

DB DB::Not(std::vector<Cond> conds) const& { return DB(*this).Not(std::move(conds)); }
DB DB::Not(std::vector<Cond> conds) && {
  if (conds.empty()) return std::move(*this);
  return std::move(*this).With([&](State& s) {
    for (Cond& c : conds) s.where.push_back({Cond("NOT (" + c.sql + ")", std::move(c.args)), false});
  });
}

DB DB::Exists(const DB& subquery) const& { return DB(*this).Exists(subquery); }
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
    NoteBindErrors(s, columns);
    s.select = std::move(columns);
  });
}
DB DB::Distinct(std::vector<Expr> columns) const& { return DB(*this).Distinct(std::move(columns)); }
DB DB::Distinct(std::vector<Expr> columns) && {
  return std::move(*this).With([&](State& s) {
    NoteBindErrors(s, columns);
    s.distinct = true;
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
DB DB::JoinKind(const char* kind, const JoinSource& table, std::vector<Cond> on) && {
  return std::move(*this).With([&](State& s) {
    if (!table.error.empty() && !s.error) s.error = Error(table.error);
    if (on.empty()) {
      if (!s.error) s.error = Error("join condition is empty");
      return;
    }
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
    if (n < 0) s.limit.reset();
    else if (n > 0) s.limit = n;
    else if (!s.limit) s.limit = 0;  // 0 keeps an earlier limit
  });
}
DB DB::Offset(std::int64_t n) const& { return DB(*this).Offset(n); }
DB DB::Offset(std::int64_t n) && {
  return std::move(*this).With([&](State& s) {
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
DB DB::DeferScopes(std::vector<Scope> scopes) && {
  return std::move(*this).With([&](State& s) { s.scopes.insert(s.scopes.end(), scopes.begin(), scopes.end()); });
}
DB DB::Scopes(std::vector<Scope> scopes) const& { return DB(*this).Scopes(std::move(scopes)); }
DB DB::Scopes(std::vector<Scope> scopes) && {
  DB out = std::move(*this);
  for (const Scope& scope : scopes) out = scope(out);
  return out;
}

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
  out.meta_ = nullptr;
  Expr sub = subquery.ToSelect();
  return out.With([&](State& s) {
    s.from = std::move(sub);
    s.alias = std::string(alias);
    if (const Error* e = subquery.error()) s.error = *e;
  });
}

DB DB::Retarget(std::string_view name) const& { return DB(*this).Retarget(name); }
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
  if (members.empty()) return DB().Raw("SELECT 1 FROM DUAL WHERE 1 = 0");
  Expr all;
  std::optional<Error> error;
  for (std::size_t i = 0; i < members.size(); ++i) {
    Expr one = members[i].ToSelect();
    all.sql += (i ? " UNION ALL (" : "(") + one.sql + ")";
    Append(all.args, one.args);
    if (const Error* e = members[i].error(); e && !error) error = *e;
  }
  DB base = members[0].Table("");
  base.meta_ = nullptr;
  return base.With([&](DB::State& s) {
    s.raw = std::move(all);
    s.error = std::move(error);
  });
}

// ---- what it is ----

const TableMeta* DB::model() const { return meta_; }
std::string DB::TableName() const {
  const State& s = S(state_);
  if (!s.table.empty()) return s.table;
  return meta_ ? meta_->table : std::string();
}
const std::string& DB::Alias() const { return S(state_).alias; }
std::string DB::QualifierName() const {
  const State& s = S(state_);
  return s.alias.empty() ? TableName() : s.alias;
}
DB DB::Failing(Error error) const& { return DB(*this).Failing(std::move(error)); }
DB DB::Failing(Error error) && {
  return std::move(*this).With([&](State& s) {
    if (!s.error) s.error = std::move(error);
  });
}

const Error* DB::error() const {
  const State& s = S(state_);
  return s.error ? &*s.error : nullptr;
}

JoinSource DB::AsJoinSource() const {
  JoinSource j;
  Expr sub = ToSelect();
  std::string alias = Alias().empty() ? TableName() : Alias();
  j.source = Expr("(" + sub.sql + ") AS " + QuoteIdent(alias), std::move(sub.args));
  if (const Error* e = error()) j.error = e->message;
  return j;
}

// ---- rendering ----

namespace {

struct Render {
  const DB::State& s;
  const TableMeta* meta;
  std::string table, qualifier;

  bool SoftDelete() const { return meta && meta->deleted_at && !s.unscoped; }

  void From(Expr& out) const {
    if (s.from) {
      out.sql += "(" + s.from->sql + ") AS " + QuoteIdent(s.alias);
      Append(out.args, s.from->args);
    } else {
      AppendIdent(out.sql, table);
      if (!s.alias.empty()) {
        out.sql += " AS ";
        AppendIdent(out.sql, s.alias);
      }
    }
    for (const IndexHint& h : s.hints) {
      static const char* kinds[] = {" USE INDEX (", " FORCE INDEX (", " IGNORE INDEX ("};
      out.sql += kinds[static_cast<int>(h.kind)];
      for (std::size_t i = 0; i < h.indexes.size(); ++i) out.sql += (i ? "," : "") + QuoteIdent(h.indexes[i]);
      out.sql += ")";
    }
    for (const Expr& j : s.joins) Fill(out, j);
  }

  // The caller's conditions and `extra`, then the deletion test outside them; written straight
  // into `out`, whose room Select reserves.
  void Where(Expr& out, const std::vector<Cond>& extra = {}) const {
    if (s.where.empty() && extra.empty() && !SoftDelete()) return;
    out.sql += " WHERE ";
    const std::size_t start = out.sql.size();
    auto append = [&](const Cond& c) {
      if (c.grouped) {
        out.sql += c.sql;
      } else {
        out.sql += '(';
        out.sql += c.sql;
        out.sql += ')';
      }
      Append(out.args, c.args);
    };
    bool has_or = false;
    for (std::size_t i = 0; i < s.where.size(); ++i) {
      const auto& w = s.where[i];
      if (i) out.sql += w.is_or ? " OR " : " AND ";
      has_or = has_or || w.is_or;
      append(w.cond);
    }
    if (has_or && (!extra.empty() || SoftDelete())) {
      out.sql.insert(start, 1, '(');
      out.sql += ')';
    }
    for (const Cond& c : extra) {
      if (out.sql.size() > start) out.sql += " AND ";
      append(c);
    }
    if (SoftDelete()) {
      if (out.sql.size() > start) out.sql += " AND ";
      AppendIdent(out.sql, qualifier);
      out.sql += '.';
      AppendIdent(out.sql, meta->columns[*meta->deleted_at].name);
      out.sql += " IS NULL";
    }
    if (out.sql.size() == start) out.sql.resize(start - 7);  // only empty groups: no WHERE
  }

  void List(Expr& out, const char* keyword, const std::vector<Expr>& items) const {
    if (items.empty()) return;
    out.sql += keyword;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out.sql += ",";
      Fill(out, items[i]);
    }
  }

  void GroupHaving(Expr& out) const {
    List(out, " GROUP BY ", s.group);
    if (s.having.empty()) return;
    out.sql += " HAVING ";
    for (std::size_t i = 0; i < s.having.size(); ++i) {
      if (i) out.sql += " AND ";
      const Cond& c = s.having[i];
      out.sql += c.grouped ? c.sql : "(" + c.sql + ")";
      Append(out.args, c.args);
    }
  }

  void LimitOffset(Expr& out, std::optional<std::int64_t> limit, std::int64_t offset) const {
    if (limit) out.sql += " LIMIT " + std::to_string(*limit);
    if (offset > 0) {
      if (!limit) out.sql += std::string(" LIMIT ") + kNoLimit;
      out.sql += " OFFSET " + std::to_string(offset);
    }
  }

  bool Omitted(const std::string& column) const {
    return std::find(s.omit.begin(), s.omit.end(), column) != s.omit.end();
  }

  void SelectList(Expr& out) const {
    if (!s.select.empty()) {
      bool first = true;
      for (const Expr& e : s.select) {
        bool omitted = false;
        if (meta)
          for (const std::string& o : s.omit) omitted = omitted || e.sql == QuoteIdent(qualifier) + "." + QuoteIdent(o);
        if (omitted) continue;
        if (!first) out.sql += ",";
        first = false;
        Fill(out, e);
      }
      return;
    }
    if (meta && !s.omit.empty()) {
      bool first = true;
      for (const ColumnMeta& c : meta->columns) {
        if (Omitted(c.name)) continue;
        out.sql += (first ? "" : ",") + QuoteIdent(qualifier) + "." + QuoteIdent(c.name);
        first = false;
      }
      return;
    }
    if (s.from && s.alias.empty()) {
      out.sql += '*';
      return;
    }
    AppendIdent(out.sql, qualifier);
    out.sql += ".*";
  }

  // `last_key`: a column the order ends with (First and Last), ascending or descending.
  Expr Select(const std::vector<Expr>& order, std::optional<std::int64_t> limit, std::int64_t offset,
              const std::vector<Cond>& extra = {}, const ColumnMeta* last_key = nullptr, bool descending = false) const {
    if (s.raw) return *s.raw;
    Expr out;
    // Room for a usual statement at once, rather than a string and a list grown piece by piece.
    out.sql.reserve(256);
    out.args.reserve(s.where.size() + extra.size() + 2);
    out.sql += "SELECT ";
    if (!s.select_modifier.empty()) out.sql += s.select_modifier + " ";
    if (s.distinct) out.sql += "DISTINCT ";
    SelectList(out);
    out.sql += " FROM ";
    From(out);
    Where(out, extra);
    GroupHaving(out);
    List(out, " ORDER BY ", order);
    if (last_key) {
      out.sql += order.empty() ? " ORDER BY " : ",";
      AppendIdent(out.sql, qualifier);
      out.sql += '.';
      AppendIdent(out.sql, last_key->name);
      if (descending) out.sql += " DESC";
    }
    LimitOffset(out, limit, offset);
    if (s.lock) {
      out.sql += s.lock->strength == Locking::Strength::Update ? " FOR UPDATE" : " LOCK IN SHARE MODE";
      if (!s.lock->options.empty()) out.sql += " " + s.lock->options;
    }
    return out;
  }

  Expr Count() const {
    if (s.raw) return Expr("SELECT COUNT(*) FROM (" + s.raw->sql + ") AS `t`", s.raw->args);
    Expr out;
    if (!s.group.empty()) {
      out.sql = "SELECT COUNT(*) FROM (SELECT 1 FROM ";
      From(out);
      Where(out);
      GroupHaving(out);
      out.sql += ") AS `t`";
      return out;
    }
    if (s.distinct && !s.select.empty()) {
      out.sql = "SELECT COUNT(DISTINCT ";
      for (std::size_t i = 0; i < s.select.size(); ++i) {
        if (i) out.sql += ",";
        Fill(out, s.select[i]);
      }
      out.sql += ") FROM ";
    } else {
      out.sql = "SELECT COUNT(*) FROM ";
    }
    From(out);
    Where(out);
    return out;
  }
};

Render RenderOf(const DB& db, const DB::State& s) { return Render{s, db.model(), db.TableName(), db.QualifierName()}; }

std::int64_t IntCell(const Cell& c) {
  if (auto* i = std::get_if<std::int64_t>(&c)) return *i;
  if (auto* u = std::get_if<std::uint64_t>(&c)) return static_cast<std::int64_t>(*u);
  if (auto* s = std::get_if<std::string>(&c)) return std::stoll(*s);
  return 0;
}

}  // namespace

Expr DB::ToSelect() const {
  DB d = Finalized();
  const State& s = S(d.state_);
  return RenderOf(d, s).Select(s.order, s.limit, s.offset);
}

// ---- running ----

DB DB::Finalized() const {
  const State& s = S(state_);
  if (s.scopes.empty()) return *this;
  DB out = With([](State& st) { st.scopes.clear(); });
  for (const Scope& scope : s.scopes) out = scope(std::move(out));  // each changes the one state in place
  return out;
}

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
  if (s.debug || (tx_ ? tx_->logs_sql() : handle_ && handle_->logs_sql())) r.caller = SqlCaller();
  if (tx_) return tx_->Run(r);
  if (!handle_) return Fail("sql: no database handle");
  return handle_->Run(r);
}

Result<ResultSet> DB::Rows() const { return Read(Pick::All); }

Result<ResultSet> DB::Read(Pick pick) const {
  Result<ResultSet> rows;
  auto r = Fetch(pick, nullptr, &*rows);
  if (!r) return std::unexpected(r.error());
  return rows;
}

Result<void> DB::ReadEach(Pick pick, const RowSink& on_row) const { return Fetch(pick, &on_row, nullptr); }

Result<void> DB::Fetch(Pick pick, const RowSink* on_row, ResultSet* all) const {
  DB d = Finalized();
  const State& s = S(d.state_);
  Render r = RenderOf(d, s);
  const ColumnMeta* key = nullptr;  // the primary key after the order, for First and Last
  std::optional<std::int64_t> limit = s.limit;
  if (pick != Pick::All) {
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
  if (out->rows.rows() == 0) return 0;
  return IntCell(out->rows.at(0, 0));
}

Result<std::int64_t> DB::RunUpdate(std::vector<std::pair<std::string, Expr>> set, std::vector<Cond> extra,
                                   bool stamp) const {
  DB d = Finalized();
  const State& s = S(d.state_);
  if (s.error) return std::unexpected(*s.error);
  if (s.where.empty() && extra.empty() && !s.allow_global_update) return Fail(kMissingWhere);
  Render r = RenderOf(d, s);
  if (d.meta_ && stamp) {
    for (const ColumnMeta& c : d.meta_->columns) {
      bool given = std::any_of(set.begin(), set.end(), [&](const auto& p) { return p.first == c.name; });
      if (c.auto_update_time && !given) set.emplace_back(c.name, Expr("?", {StampFor(c, Time::Now())}));
    }
  }
  if (set.empty()) return 0;
  Expr sql("UPDATE ");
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
  v.secret = v.secret || column.meta().secret;
  return RunUpdate({{column.ColumnName(), Expr("?", {std::move(v)})}}, {});
}
Result<std::int64_t> DB::Update(const Field& column, const Expr& value) const {
  if (!value.error.empty()) return Fail(value.error);
  return RunUpdate({{column.ColumnName(), value}}, {});
}
Result<std::int64_t> DB::Update(const Field& column, const SubQuery& value) const {
  return RunUpdate({{column.ColumnName(), Expr("(" + value.expr.sql + ")", value.expr.args)}}, {});
}
Result<std::int64_t> DB::Update(std::string_view column, const Value& value) const {
  return Updates({{std::string(column), value}});
}

namespace {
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
    if (meta ? !c : !PlainIdentifier(column)) return Fail(fmt::format("unknown column \"{}\"", column));
    Value v = value;
    v.secret = v.secret || (c && c->secret);
    set.emplace_back(column, Expr("?", {std::move(v)}));
  }
  return RunUpdate(std::move(set), {});
}

Result<std::int64_t> DB::Delete() const { return DeleteRecords({}); }

Result<std::int64_t> DB::DeleteRecords(std::span<const void* const> records) const {
  if (records.size() > kIdsPerStatement) {
    // The keys of a statement stay far below the server's placeholder limit.
    std::int64_t affected = 0;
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
    if (keys.empty()) return Fail("delete of records without primary keys");
    Cond in(QuoteIdent(r.qualifier) + "." + QuoteIdent(key.name) + " IN (", keys);
    for (std::size_t i = 0; i < keys.size(); ++i) in.sql += i ? ",?" : "?";
    in.sql += ")";
    extra.push_back(std::move(in));
  }
  if (r.SoftDelete()) {
    const ColumnMeta& del = d.meta_->columns[*d.meta_->deleted_at];
    return d.RunUpdate({{del.name, Expr("?", {Value(Time::Now())})}}, std::move(extra), false);
  }
  if (s.where.empty() && extra.empty() && !s.allow_global_update) return Fail(kMissingWhere);
  Expr sql;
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
  auto out = Send(bound.expr, false);
  if (!out) return std::unexpected(out.error());
  return out->affected;
}

Result<void> DB::Transaction(const std::function<Result<void>(DB tx)>& fn) const {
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
  if (!r) {
    (void)(*tx)->Rollback();
    return r;
  }
  return (*tx)->Commit();
}

Result<void> DB::LockedTransaction(std::string_view lock, std::chrono::seconds wait,
                                   const std::function<Result<void>(DB tx)>& fn) const {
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
  auto taken = inner.Raw(fmt::format("SELECT GET_LOCK({}, ?)", kName), std::string(lock),
                         static_cast<std::int64_t>(wait.count()))
                   .Rows();
  if (!taken) {
    (void)(*tx)->Rollback(release);  // in case it was taken before the answer was lost
    return std::unexpected(taken.error());
  }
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

// ---- record writes ----

Result<void> DB::Insert(std::span<void* const> records, bool upsert) const {
  DB d = Finalized();
  const State& s = S(d.state_);
  if (s.error) return std::unexpected(*s.error);
  if (!d.meta_) return Fail("insert needs a record type");
  if (records.empty()) return {};
  const TableMeta& m = *d.meta_;
  Render r = RenderOf(d, s);
  Time now = Time::Now();

  for (void* rec : records) {
    for (const ColumnMeta& c : m.columns) {
      void* f = c.address(rec);
      bool stamp = (c.auto_create_time && IsZeroField(c.kind, f)) ||
                   (c.auto_update_time && (upsert || IsZeroField(c.kind, f)));
      if (stamp) (void)StoreValue(c, rec, StampFor(c, now));
    }
  }

  std::vector<const ColumnMeta*> cols;
  for (const ColumnMeta& c : m.columns) {
    if (r.Omitted(c.name)) continue;
    if (c.auto_increment) {
      bool any = std::any_of(records.begin(), records.end(), [&](void* rec) { return !IsZeroField(c.kind, c.address(rec)); });
      if (!any) continue;  // left to the database
    }
    cols.push_back(&c);
  }

  Expr sql("INSERT ");
  if (!s.insert_modifier.empty()) sql.sql += s.insert_modifier + " ";
  sql.sql += "INTO " + QuoteIdent(r.table) + " (";
  for (std::size_t i = 0; i < cols.size(); ++i) sql.sql += (i ? "," : "") + QuoteIdent(cols[i]->name);
  sql.sql += ") VALUES ";
  for (std::size_t n = 0; n < records.size(); ++n) {
    void* rec = records[n];
    sql.sql += n ? ",(" : "(";
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const ColumnMeta& c = *cols[i];
      void* f = c.address(rec);
      if (i) sql.sql += ",";
      if (IsZeroField(c.kind, f) && !c.auto_increment) {
        if (c.default_value) {  // the record takes the declared default
          (void)StoreValue(c, rec, *c.default_value);
        } else if (c.default_text) {
          sql.sql += "DEFAULT";
          continue;
        } else if (c.kind == FieldKind::Time && !c.not_null) {
          sql.sql += "NULL";  // a nullable time column keeps no zero date
          continue;
        }
      }
      if (c.auto_increment && IsZeroField(c.kind, f)) {
        sql.sql += "NULL";
        continue;
      }
      Value v = LoadValue(c.kind, f);
      v.secret = c.secret;
      sql.sql += "?";
      sql.args.push_back(std::move(v));
    }
    sql.sql += ")";
  }

  auto update_list = [&](const std::vector<const ColumnMeta*>& targets) {
    std::string out;
    for (const ColumnMeta* c : targets) {
      if (!out.empty()) out += ",";
      out += QuoteIdent(c->name) + "=VALUES(" + QuoteIdent(c->name) + ")";
    }
    // The affected row's key then comes back as the insert id, inserted or updated.
    if (m.auto_increment) {
      const std::string& key = m.columns[*m.auto_increment].name;
      out += (out.empty() ? "" : ",") + QuoteIdent(key) + "=LAST_INSERT_ID(" + QuoteIdent(key) + ")";
    }
    return out;
  };
  auto all_but_key = [&] {
    std::vector<const ColumnMeta*> t;
    for (const ColumnMeta* c : cols)
      if (!c->primary_key && !c->auto_create_time) t.push_back(c);
    return t;
  };
  if (upsert || (s.on_conflict && s.on_conflict->update_all)) {
    sql.sql += " ON DUPLICATE KEY UPDATE " + update_list(all_but_key());
  } else if (s.on_conflict && s.on_conflict->do_nothing) {
    const ColumnMeta& key = m.columns[m.primary.empty() ? 0 : m.primary[0]];
    sql.sql += " ON DUPLICATE KEY UPDATE " + QuoteIdent(key.name) + "=" + QuoteIdent(key.name);
  } else if (s.on_conflict && !s.on_conflict->update.empty()) {
    std::vector<const ColumnMeta*> t;
    for (const std::string& name : s.on_conflict->update) t.push_back(m.Find(name));
    sql.sql += " ON DUPLICATE KEY UPDATE " + update_list(t);
  }

  auto out = d.Send(sql, false);
  if (!out) return std::unexpected(out.error());
  if (m.auto_increment && out->insert_id != 0) {
    const ColumnMeta& key = m.columns[*m.auto_increment];
    bool all_inserted = out->affected == static_cast<std::int64_t>(records.size());
    if (records.size() == 1 || all_inserted) {
      std::uint64_t id = out->insert_id;
      for (void* rec : records) {
        if (!IsZeroField(key.kind, key.address(rec))) continue;
        (void)StoreValue(key, rec, Value(id));
        id += out->auto_increment_step;
      }
    }
  }
  return {};
}

Result<std::int64_t> DB::UpdateRecord(const void* record) const {
  const TableMeta* m = model();
  if (!m) return Fail("update from a record needs a record type");
  // Deferred scopes may route the table: the key condition names the table they choose.
  DB d = Finalized();
  Render r = RenderOf(d, S(d.state_));
  std::vector<std::pair<std::string, Expr>> set;
  std::vector<Cond> extra;
  for (const ColumnMeta& c : m->columns) {
    const void* f = c.Address(record);
    if (c.primary_key) {
      if (!IsZeroField(c.kind, f))
        extra.emplace_back(QuoteIdent(r.qualifier) + "." + QuoteIdent(c.name) + " = ?", std::vector<Value>{LoadValue(c.kind, f)});
      continue;
    }
    if (r.Omitted(c.name) || IsZeroField(c.kind, f) || c.auto_update_time) continue;
    Value v = LoadValue(c.kind, f);
    v.secret = c.secret;
    set.emplace_back(c.name, Expr("?", {std::move(v)}));
  }
  bool stamps = std::any_of(m->columns.begin(), m->columns.end(), [](const ColumnMeta& c) { return c.auto_update_time; });
  if (set.empty() && !stamps) return 0;  // nothing to write
  return d.RunUpdate(std::move(set), std::move(extra));
}

Result<bool> DB::FirstOrInit(void* record) const {
  DB d = Finalized();
  const State& s = S(d.state_);
  if (!d.meta_) return Fail("FirstOrInit needs a record type");
  auto rows = d.Read(Pick::First);
  if (!rows) return std::unexpected(rows.error());
  bool matched = rows->rows() > 0;
  if (matched) {
    if (auto r = DecodeRow(*d.meta_, *rows, 0, record, ScanTargets(*d.meta_, *rows)); !r) return std::unexpected(r.error());
  } else {
    std::string qualifier = d.QualifierName();
    for (const auto& w : s.where) {
      if (w.is_or || w.cond.eq_column.empty() || w.cond.eq_qualifier != qualifier) continue;
      if (const ColumnMeta* c = d.meta_->Find(w.cond.eq_column))
        if (auto r = StoreValue(*c, record, w.cond.args.at(0)); !r) return std::unexpected(r.error());
    }
    for (const Assignment& a : s.attrs)
      if (const ColumnMeta* c = d.meta_->Find(a.column))
        if (auto r = StoreValue(*c, record, a.value); !r) return std::unexpected(r.error());
  }
  for (const Assignment& a : s.assign)
    if (const ColumnMeta* c = d.meta_->Find(a.column))
      if (auto r = StoreValue(*c, record, a.value); !r) return std::unexpected(r.error());
  return matched;
}

Result<void> DB::FirstOrCreate(void* record) const {
  DB d = Finalized();
  auto matched = d.FirstOrInit(record);
  if (!matched) return std::unexpected(matched.error());
  const State& s = S(d.state_);
  if (!*matched) {
    void* one[] = {record};
    return d.Insert(one, false);
  }
  if (s.assign.empty()) return {};
  const TableMeta& m = *d.meta_;
  if (m.primary.empty()) return Fail("FirstOrCreate update needs a primary key");
  const ColumnMeta& key = m.columns[m.primary[0]];
  std::vector<std::pair<std::string, Expr>> set;
  for (const Assignment& a : s.assign) {
    const ColumnMeta* c = m.Find(a.column);
    if (!c) continue;
    Value v = a.value;
    v.secret = c->secret;
    set.emplace_back(c->name, Expr("?", {std::move(v)}));
  }
  Time now = Time::Now();
  for (const ColumnMeta& c : m.columns)
    if (c.auto_update_time) {
      (void)StoreValue(c, record, StampFor(c, now));
      set.emplace_back(c.name, Expr("?", {StampFor(c, now)}));
    }
  DB by_key = d.Table(d.TableName()).Model(m);
  Cond pk(QuoteIdent(by_key.QualifierName()) + "." + QuoteIdent(key.name) + " = ?", {LoadValue(key.kind, key.Address(record))});
  auto r = by_key.RunUpdate(std::move(set), {std::move(pk)});
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<void> DB::ForEachBatch(int n, const std::function<Result<void>(const ResultSet&, const DB&, int)>& on_batch) const {
  DB d = Finalized();
  const State& s = S(d.state_);
  if (s.error) return std::unexpected(*s.error);
  if (n < 1) return Fail("batch size must be at least 1");
  if (!d.meta_ || !d.meta_->order_key) return Fail("batches need a record type with a key");
  const ColumnMeta& key = d.meta_->columns[*d.meta_->order_key];
  std::string key_sql = QuoteIdent(d.QualifierName()) + "." + QuoteIdent(key.name);
  std::optional<std::int64_t> remaining = s.limit;
  std::optional<Cell> last;
  DB fresh = d.Table(d.TableName());
  for (int batch = 1;; ++batch) {
    std::int64_t want = remaining ? std::min<std::int64_t>(n, *remaining) : n;
    if (want <= 0) return {};
    DB step = d.With([&](State& st) {
      st.order.assign(1, Expr(key_sql));
      st.limit = want;
      if (batch > 1) st.offset = 0;  // the statement's OFFSET applies to the first batch only
    });
    if (last) {
      Value v = std::visit(
          [](const auto& c) -> Value {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, WallCell>) return Value();
            else return Value(c);
          },
          *last);
      step = step.Where({Cond(key_sql + " > ?", {std::move(v)})});
    }
    auto rows = step.Read(Pick::All);
    if (!rows) return std::unexpected(rows.error());
    std::size_t got = rows->rows();
    if (got == 0) return {};
    auto col = std::find(rows->columns.begin(), rows->columns.end(), key.name);
    if (col == rows->columns.end()) return Fail("batches need the key column in the selection");
    last = rows->at(got - 1, static_cast<std::size_t>(col - rows->columns.begin()));
    if (auto r = on_batch(*rows, fresh, batch); !r) return r;
    if (remaining) *remaining -= static_cast<std::int64_t>(got);
    if (static_cast<std::int64_t>(got) < want) return {};
  }
}

std::string ReadKey(const DB& statement) {
  Expr select = statement.ToSelect();
  std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(statement.handle().get()));
  // Lengths before texts, so no two statements' keys run together.
  key += fmt::format("\n{}:", select.sql.size());
  key += select.sql;
  for (const Value& v : select.args) {
    key += '\n';
    key += static_cast<char>('0' + v.data.index());
    std::visit(
        [&](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, std::string>) key += fmt::format("{}:{}", x.size(), x);
          else if constexpr (std::is_same_v<X, Time>) key += std::to_string(x.UnixMicro());
          else if constexpr (std::is_same_v<X, double>) key += fmt::format("{}", x);
          else if constexpr (std::is_same_v<X, std::nullptr_t>) {}
          else key += std::to_string(x);
        },
        v.data);
  }
  return key;
}

}  // namespace plindor::orm
