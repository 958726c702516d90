/*
 * Turns a column and its operands into SQL conditions: names are written into the text as
 * identifiers, values travel beside it as arguments for `?`, and operators and subquery text go in
 * verbatim.
 */
#include "plindor/platform/orm/column.hpp"

#include <cstring>

namespace plindor::orm {
namespace detail {
namespace {
// Marking only adds: a value already secret stays so even when its column is not.
Value Bound(const ColumnMeta& column, Value v) {
  v.secret = v.secret || column.secret;
  return v;
}
}  // namespace

std::string ColumnSql(std::string_view qualifier, const ColumnMeta& column) {
  std::string out;
  out.reserve(qualifier.size() + column.name.size() + 5);
  AppendIdent(out, qualifier);
  out += '.';
  AppendIdent(out, column.name);
  return out;
}

Cond Compare(std::string_view qualifier, const ColumnMeta& column, const char* op, Value v) {
  std::string sql;
  sql.reserve(qualifier.size() + column.name.size() + std::strlen(op) + 8);
  AppendIdent(sql, qualifier);
  sql += '.';
  AppendIdent(sql, column.name);
  sql += ' ';
  sql += op;
  sql += " ?";
  Cond c(std::move(sql), {Bound(column, std::move(v))});
  // Of the operators the column classes pass, only `=` starts with this character; `<>`, `>=` and
  // `<=` leave the eq_ fields unset.
  if (op[0] == '=') {
    c.eq_qualifier = std::string(qualifier);
    c.eq_column = column.name;
  }
  return c;
}

Cond InList(std::string_view qualifier, const ColumnMeta& column, std::vector<Value> values, bool negate) {
  std::string sql = ColumnSql(qualifier, column);
  // IN () is a syntax error: an empty list matches nothing, and its negation everything.
  if (values.empty()) return Cond(negate ? "1 = 1" : sql + " IN (NULL)");
  sql += negate ? " NOT IN (" : " IN (";
  // Three values give `?,?,?`, and each is marked in place, so arguments keep the placeholders'
  // order.
  for (std::size_t i = 0; i < values.size(); ++i) {
    sql += i ? ",?" : "?";
    values[i] = Bound(column, std::move(values[i]));
  }
  return Cond(sql + ")", std::move(values));
}

// The column binds nothing here, so the subquery's arguments are the only ones. One NULL among its
// rows keeps NOT IN from ever being true.
Cond InSub(std::string_view qualifier, const ColumnMeta& column, const SubQuery& sub, bool negate) {
  return Cond(ColumnSql(qualifier, column) + (negate ? " NOT IN (" : " IN (") + sub.expr.sql + ")", sub.expr.args);
}

// Both ends are included; low above high matches no row.
Cond Range(std::string_view qualifier, const ColumnMeta& column, Value low, Value high) {
  return Cond(ColumnSql(qualifier, column) + " BETWEEN ? AND ?", {Bound(column, std::move(low)), Bound(column, std::move(high))});
}

Cond Pattern(std::string_view qualifier, const ColumnMeta& column, Value pattern, bool negate) {
  return Cond(ColumnSql(qualifier, column) + (negate ? " NOT LIKE ?" : " LIKE ?"), {Bound(column, std::move(pattern))});
}

}  // namespace detail

// The subquery must select as many columns as the tuple holds.
Cond ColumnTuple::In(const SubQuery& sub) const { return Cond(sql_ + " IN (" + sub.expr.sql + ")", sub.expr.args); }
Cond ColumnTuple::NotIn(const SubQuery& sub) const { return Cond(sql_ + " NOT IN (" + sub.expr.sql + ")", sub.expr.args); }

}  // namespace plindor::orm
