#include "plindor/platform/orm/column.hpp"

namespace plindor::orm {

Cond Field::Compare(const char* op, Value v) const {
  Cond c(Sql() + " " + op + " ?", {Bound(std::move(v))});
  if (op[0] == '=') {
    c.eq_qualifier = *qualifier_;
    c.eq_column = column_->name;
  }
  return c;
}

Cond Field::InList(std::vector<Value> values, bool negate) const {
  // IN () is a syntax error: an empty list matches nothing, and its negation everything.
  if (values.empty()) return Cond(negate ? "1 = 1" : Sql() + " IN (NULL)");
  std::string sql = Sql() + (negate ? " NOT IN (" : " IN (");
  for (std::size_t i = 0; i < values.size(); ++i) {
    sql += i ? ",?" : "?";
    values[i] = Bound(std::move(values[i]));
  }
  return Cond(sql + ")", std::move(values));
}

Cond Field::InSub(const SubQuery& sub, bool negate) const {
  return Cond(Sql() + (negate ? " NOT IN (" : " IN (") + sub.expr.sql + ")", sub.expr.args);
}

Cond Field::Range(Value low, Value high) const {
  return Cond(Sql() + " BETWEEN ? AND ?", {Bound(std::move(low)), Bound(std::move(high))});
}

Cond Field::Pattern(Value pattern, bool negate) const {
  return Cond(Sql() + (negate ? " NOT LIKE ?" : " LIKE ?"), {Bound(std::move(pattern))});
}

Cond ColumnTuple::In(const SubQuery& sub) const { return Cond(sql_ + " IN (" + sub.expr.sql + ")", sub.expr.args); }
Cond ColumnTuple::NotIn(const SubQuery& sub) const { return Cond(sql_ + " NOT IN (" + sub.expr.sql + ")", sub.expr.args); }

}  // namespace plindor::orm
