// Byte-for-byte equality of a text column, for values that the column's collation would match
// too loosely (case, trailing blanks): environment names, for one. Header-only; a plain value.
#pragma once

#include "plindor/platform/orm/expr.hpp"

#include <string>

namespace plindor::orm {

// The collated comparison keeps the column's index usable; the binary one makes it exact.
template <class Col>
Cond EqExact(const Col& column, const std::string& v) {
  const std::string sql = column.Sql();
  Value bound(v);
  bound.secret = column.meta().secret;
  Cond c("(" + sql + " = ? AND " + sql + " = BINARY ?)", {bound, bound});
  c.eq_qualifier = column.QualifierName();
  c.eq_column = column.ColumnName();
  return c;
}

}  // namespace plindor::orm
