// How a statement of DB is written as SQL: the SELECT, COUNT and the clauses its writes share.
// Included only by the orm's own db_*.cpp files.
#pragma once

#include "plindor/platform/orm/db_state.hpp"

#include <string>

namespace plindor::orm::db_detail {

// Writes one statement's state as SQL text with its bound values collected beside it. Placeholders
// are positional, so each part appends its text and values together, and callers must write the
// parts in the order the SQL has them. It only refers to the state, so the DB owning it must
// outlive the Render; callers keep the finalized copy in a local for that.
struct Render {
  const DB::State& s;
  const TableMeta* meta;
  std::string table, qualifier;

  // Unscoped turns the deletion test off, for reads and writes alike.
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
      // Indexed by IndexHint::Kind, so the order must stay Use, Force, Ignore.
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
      // A grouped condition goes in as it is; any other gets parentheses, so that an OR inside it
      // can't spill into its neighbours.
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
    // AND binds tighter than OR, so a chain with an OR is wrapped before more is added: a or b
    // with a deletion test becomes ((a) OR (b)) AND `t`.`deleted_at` IS NULL. Unwrapped, the test
    // would cover b alone and deleted rows matching a would come back.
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
    // The 7 is the length of " WHERE ", spaces included.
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
    // This form of OFFSET needs a LIMIT before it, so an offset alone gets kNoLimit. An offset of
    // zero or less writes nothing.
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
        // An expression is dropped only when its text is exactly the qualified column, such as
        // `t`.`name`; the same column inside a function or under an alias stays.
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
    // Qualified, so that the columns of joined tables stay out of the rows.
    AppendIdent(out.sql, qualifier);
    out.sql += ".*";
  }

  // `last_key`: a column the order ends with (First and Last), ascending or descending.
  Expr Select(const std::vector<Expr>& order, std::optional<std::int64_t> limit, std::int64_t offset,
              const std::vector<Cond>& extra = {}, const ColumnMeta* last_key = nullptr, bool descending = false) const {
    // Caller SQL goes out untouched: order, limit, extra conditions and lock are not added to it.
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
    // The key breaks ties after the caller's order: ordering by score gives ORDER BY
    // score,`t`.`id`, so the row picked doesn't vary among equal scores. DESC applies to the key
    // alone.
    if (last_key) {
      out.sql += order.empty() ? " ORDER BY " : ",";
      AppendIdent(out.sql, qualifier);
      out.sql += '.';
      AppendIdent(out.sql, last_key->name);
      if (descending) out.sql += " DESC";
    }
    LimitOffset(out, limit, offset);
    // The lock clause has to follow LIMIT.
    if (s.lock) {
      out.sql += s.lock->strength == Locking::Strength::Update ? " FOR UPDATE" : " LOCK IN SHARE MODE";
      if (!s.lock->options.empty()) out.sql += " " + s.lock->options;
    }
    return out;
  }

  // Counts what the conditions match, ignoring the built order, limit and offset. With a grouping
  // it counts the groups left after HAVING: 10 rows in 3 groups give 3.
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
    // COUNT(DISTINCT …) leaves out rows in which a listed column is NULL.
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

inline Render RenderOf(const DB& db, const DB::State& s) { return Render{s, db.model(), db.TableName(), db.QualifierName()}; }

// Reads a count or flag that may arrive as a signed, unsigned or text cell. Anything else gives 0;
// text that doesn't start with a number makes std::stoll throw.
inline std::int64_t IntCell(const Cell& c) {
  if (auto* i = std::get_if<std::int64_t>(&c)) return *i;
  if (auto* u = std::get_if<std::uint64_t>(&c)) return static_cast<std::int64_t>(*u);
  if (auto* s = std::get_if<std::string>(&c)) return std::stoll(*s);
  return 0;
}

}  // namespace plindor::orm::db_detail
