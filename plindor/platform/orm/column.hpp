// Typed column descriptors: a column of one table (or alias) that builds conditions, orderings,
// aggregates and assignments with values of the column's own type. Cheap to copy (a shared
// qualifier and a pointer into the table's metadata); safe to share once built.
#pragma once

#include "plindor/platform/orm/expr.hpp"
#include "plindor/platform/orm/meta.hpp"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace plindor::orm {

// The table name or alias that the columns of one descriptor render with.
using Qualifier = std::shared_ptr<const std::string>;
// A qualifier over a string that outlives every use (a table's metadata).
inline Qualifier StaticQualifier(const std::string& name) { return Qualifier(Qualifier(), &name); }
inline Qualifier OwnedQualifier(std::string name) { return std::make_shared<const std::string>(std::move(name)); }

class Field {
 public:
  Field() = default;
  Field(Qualifier qualifier, const ColumnMeta* column) : qualifier_(std::move(qualifier)), column_(column) {}

  std::string Sql() const { return QuoteIdent(*qualifier_) + "." + QuoteIdent(column_->name); }
  const std::string& ColumnName() const { return column_->name; }
  const std::string& QualifierName() const { return *qualifier_; }
  const ColumnMeta& meta() const { return *column_; }

  operator Expr() const { return Expr(Sql()); }
  Expr Desc() const { return Expr(Sql() + " DESC"); }
  Expr As(std::string_view alias) const { return Expr(Sql()).As(alias); }
  Expr Count() const { return Expr("COUNT(" + Sql() + ")"); }
  Expr Distinct() const { return Expr("DISTINCT " + Sql()); }

  Cond IsNull() const { return Cond(Sql() + " IS NULL"); }
  Cond IsNotNull() const { return Cond(Sql() + " IS NOT NULL"); }
  Cond EqCol(const Field& other) const { return Cond(Sql() + " = " + other.Sql()); }
  Cond NeqCol(const Field& other) const { return Cond(Sql() + " <> " + other.Sql()); }

 protected:
  Value Bound(Value v) const {
    v.secret = v.secret || column_->secret;
    return v;
  }
  Cond Compare(const char* op, Value v) const;
  Cond InList(std::vector<Value> values, bool negate) const;
  Cond InSub(const SubQuery& sub, bool negate) const;
  Cond Range(Value low, Value high) const;
  Cond Pattern(Value pattern, bool negate) const;

 private:
  Qualifier qualifier_;
  const ColumnMeta* column_ = nullptr;
};

template <class T>
class Column : public Field {
 public:
  using Field::Field;
  Cond Eq(const T& v) const { return Compare("=", orm::Value(v)); }
  Cond Neq(const T& v) const { return Compare("<>", orm::Value(v)); }
  Cond Gt(const T& v) const { return Compare(">", orm::Value(v)); }
  Cond Gte(const T& v) const { return Compare(">=", orm::Value(v)); }
  Cond Lt(const T& v) const { return Compare("<", orm::Value(v)); }
  Cond Lte(const T& v) const { return Compare("<=", orm::Value(v)); }
  Cond Between(const T& low, const T& high) const { return Range(orm::Value(low), orm::Value(high)); }
  Cond In(const std::vector<T>& values) const { return InList(Values(values), false); }
  Cond In(std::initializer_list<T> values) const { return InList(Values(values), false); }
  Cond In(const SubQuery& sub) const { return InSub(sub, false); }
  Cond NotIn(const std::vector<T>& values) const { return InList(Values(values), true); }
  Cond NotIn(std::initializer_list<T> values) const { return InList(Values(values), true); }
  Cond NotIn(const SubQuery& sub) const { return InSub(sub, true); }
  // `column = value` for Attrs and Assign.
  Assignment Value(const T& v) const { return {ColumnName(), orm::Value(v)}; }

 private:
  template <class L>
  static std::vector<orm::Value> Values(const L& list) {
    std::vector<orm::Value> out;
    out.reserve(list.size());
    for (const T& x : list) out.emplace_back(x);
    return out;
  }
};

template <class T>
class NumberColumn : public Column<T> {
 public:
  using Column<T>::Column;
  Expr Sum() const { return Expr("SUM(" + this->Sql() + ")"); }
  // Arithmetic for Update: Update(c, c.Add(1)).
  Expr Add(T v) const { return Expr(this->Sql() + " + ?", {orm::Value(v)}); }
  Expr Sub(T v) const { return Expr(this->Sql() + " - ?", {orm::Value(v)}); }
};

class StringColumn : public Column<std::string> {
 public:
  using Column<std::string>::Column;
  // The pattern is bound as given: callers add the `%`.
  Cond Like(const std::string& pattern) const { return Pattern(orm::Value(pattern), false); }
  Cond NotLike(const std::string& pattern) const { return Pattern(orm::Value(pattern), true); }
};

// The deletion time: compares with a value of any type.
class GenericColumn : public Field {
 public:
  using Field::Field;
  Cond Eq(const orm::Value& v) const { return Compare("=", v); }
  Cond Neq(const orm::Value& v) const { return Compare("<>", v); }
  Cond Gt(const orm::Value& v) const { return Compare(">", v); }
  Cond Lt(const orm::Value& v) const { return Compare("<", v); }
  Assignment Value(const orm::Value& v) const { return {ColumnName(), v}; }
};

// All columns of a table: `t`.*.
class Asterisk {
 public:
  Asterisk() = default;
  explicit Asterisk(Qualifier q) : qualifier_(std::move(q)) {}
  std::string Sql() const { return QuoteIdent(*qualifier_) + ".*"; }
  operator Expr() const { return Expr(Sql()); }
  Expr Count() const { return Expr("COUNT(*)"); }

 private:
  Qualifier qualifier_;
};

template <class T>
struct ColumnKind;
template <> struct ColumnKind<std::int32_t> { using type = NumberColumn<std::int32_t>; };
template <> struct ColumnKind<std::int64_t> { using type = NumberColumn<std::int64_t>; };
template <> struct ColumnKind<double> { using type = NumberColumn<double>; };
template <> struct ColumnKind<std::string> { using type = StringColumn; };
template <> struct ColumnKind<bool> { using type = Column<bool>; };
template <> struct ColumnKind<Time> { using type = Column<Time>; };
template <> struct ColumnKind<DeletedAt> { using type = GenericColumn; };
template <class T>
using ColumnFor = typename ColumnKind<T>::type;

using Int32Column = NumberColumn<std::int32_t>;
using Int64Column = NumberColumn<std::int64_t>;
using FloatColumn = NumberColumn<double>;
using BoolColumn = Column<bool>;
using TimeColumn = Column<Time>;

// Several columns compared as a tuple with a subquery: (`a`, `b`) IN (SELECT …).
class ColumnTuple {
 public:
  template <class... F>
  explicit ColumnTuple(const F&... fields) : sql_("(") {
    ((sql_ += (sql_.size() > 1 ? ", " : "") + fields.Sql()), ...);
    sql_ += ")";
  }
  Cond In(const SubQuery& sub) const;
  Cond NotIn(const SubQuery& sub) const;

 private:
  std::string sql_;
};
template <class... F>
ColumnTuple Columns(const F&... fields) {
  return ColumnTuple(fields...);
}

}  // namespace plindor::orm
