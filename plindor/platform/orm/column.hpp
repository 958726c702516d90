// Typed column descriptors: a column of one table (or alias) that builds conditions, orderings,
// aggregates and assignments with values of the column's own type. Two bindings share one API:
// Field, bound at run time (after Table or As), and StaticField<R, I>, column I of record type
// R under its own table name, which holds no data at all (the root's descriptors are built on
// every Use, so they must cost nothing). Values; safe to share once built.
#pragma once

#include "plindor/platform/orm/expr.hpp"
#include "plindor/platform/orm/meta.hpp"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace plindor::orm {

namespace detail {
std::string ColumnSql(std::string_view qualifier, const ColumnMeta& column);
Cond Compare(std::string_view qualifier, const ColumnMeta& column, const char* op, Value v);
Cond InList(std::string_view qualifier, const ColumnMeta& column, std::vector<Value> values, bool negate);
Cond InSub(std::string_view qualifier, const ColumnMeta& column, const SubQuery& sub, bool negate);
Cond Range(std::string_view qualifier, const ColumnMeta& column, Value low, Value high);
Cond Pattern(std::string_view qualifier, const ColumnMeta& column, Value pattern, bool negate);
}  // namespace detail

// What every column offers, given D::meta() and D::QualifierName().
template <class D>
class FieldOps {
 public:
  std::string Sql() const { return detail::ColumnSql(self().QualifierName(), self().meta()); }
  const std::string& ColumnName() const { return self().meta().name; }

  operator Expr() const { return Expr(Sql()); }
  Expr Desc() const { return Expr(Sql() + " DESC"); }
  Expr As(std::string_view alias) const { return Expr(Sql()).As(alias); }
  Expr Count() const { return Expr("COUNT(" + Sql() + ")"); }
  Expr Distinct() const { return Expr("DISTINCT " + Sql()); }

  Cond IsNull() const { return Cond(Sql() + " IS NULL"); }
  Cond IsNotNull() const { return Cond(Sql() + " IS NOT NULL"); }
  template <class O>
  Cond EqCol(const O& other) const {
    return Cond(Sql() + " = " + other.Sql());
  }
  template <class O>
  Cond NeqCol(const O& other) const {
    return Cond(Sql() + " <> " + other.Sql());
  }

 protected:
  Cond Compare(const char* op, Value v) const { return detail::Compare(self().QualifierName(), self().meta(), op, std::move(v)); }
  Cond InList(std::vector<Value> values, bool negate) const {
    return detail::InList(self().QualifierName(), self().meta(), std::move(values), negate);
  }
  Cond InSub(const SubQuery& sub, bool negate) const { return detail::InSub(self().QualifierName(), self().meta(), sub, negate); }
  Cond Range(Value low, Value high) const {
    return detail::Range(self().QualifierName(), self().meta(), std::move(low), std::move(high));
  }
  Cond Pattern(Value pattern, bool negate) const {
    return detail::Pattern(self().QualifierName(), self().meta(), std::move(pattern), negate);
  }

 private:
  const D& self() const { return static_cast<const D&>(*this); }
};

class Field : public FieldOps<Field> {
 public:
  Field() = default;
  // Qualified by `qualifier`; an empty one means the column's own table.
  explicit Field(const ColumnMeta* column, std::string_view qualifier = {}) { Bind(column, qualifier); }
  void Bind(const ColumnMeta* column, std::string_view qualifier = {}) {
    column_ = column;
    if (qualifier.empty() || qualifier == column->table) own_.clear();
    else own_.assign(qualifier);
  }
  const ColumnMeta& meta() const { return *column_; }
  const std::string& QualifierName() const { return own_.empty() ? column_->table : own_; }

 private:
  const ColumnMeta* column_ = nullptr;
  std::string own_;  // a qualifier other than the table's name (Table, As)
};

// Extra: column I of the table's descriptor-only columns (no record field).
template <class R, std::size_t I, bool Extra = false>
class StaticField : public FieldOps<StaticField<R, I, Extra>> {
 public:
  static const ColumnMeta& meta() {
    if constexpr (Extra) return R::Meta().extra_columns[I];
    else return R::Meta().columns[I];
  }
  static const std::string& QualifierName() { return meta().table; }
  operator Field() const { return Field(&meta()); }
};

// GCC 12 takes the string alternative of a Value handed by value to an out-of-line call for
// maybe uninitialized when the temporary is destroyed: a known false positive of its variant
// analysis, silenced for these conditions only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A bound compared with an integer column narrower than 64 bits is bound as 64 bits: a value
// the column cannot hold matches no row instead of being cut to one it can.
template <class T>
using BoundOf = std::conditional_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && (sizeof(T) < 8), std::int64_t, T>;

template <class T, class B>
class Column : public B {
  using Bound = BoundOf<T>;

 public:
  using B::B;
  Cond Eq(const Bound& v) const { return this->Compare("=", orm::Value(v)); }
  Cond Neq(const Bound& v) const { return this->Compare("<>", orm::Value(v)); }
  Cond Gt(const Bound& v) const { return this->Compare(">", orm::Value(v)); }
  Cond Gte(const Bound& v) const { return this->Compare(">=", orm::Value(v)); }
  Cond Lt(const Bound& v) const { return this->Compare("<", orm::Value(v)); }
  Cond Lte(const Bound& v) const { return this->Compare("<=", orm::Value(v)); }
  Cond Between(const Bound& low, const Bound& high) const { return this->Range(orm::Value(low), orm::Value(high)); }
  Cond In(const std::vector<T>& values) const { return this->InList(Values(values), false); }
  Cond In(std::initializer_list<T> values) const { return this->InList(Values(values), false); }
  Cond In(const SubQuery& sub) const { return this->InSub(sub, false); }
  Cond NotIn(const std::vector<T>& values) const { return this->InList(Values(values), true); }
  Cond NotIn(std::initializer_list<T> values) const { return this->InList(Values(values), true); }
  Cond NotIn(const SubQuery& sub) const { return this->InSub(sub, true); }
  // `column = value` for Attrs and Assign.
  Assignment Value(const T& v) const { return {this->ColumnName(), orm::Value(v)}; }

 private:
  template <class L>
  static std::vector<orm::Value> Values(const L& list) {
    std::vector<orm::Value> out;
    out.reserve(list.size());
    for (const T& x : list) out.emplace_back(x);
    return out;
  }
};

template <class V>
concept IntegerValue = std::integral<V> && !std::same_as<V, bool>;

// An unsigned column compares with an integer of any type, bound as it is: a negative value, as
// a request may send, matches no row instead of wrapping into a large one.
template <class T, class B>
class UnsignedColumn : public B {
 public:
  using B::B;
  template <IntegerValue V> Cond Eq(V v) const { return this->Compare("=", orm::Value(v)); }
  template <IntegerValue V> Cond Neq(V v) const { return this->Compare("<>", orm::Value(v)); }
  template <IntegerValue V> Cond Gt(V v) const { return this->Compare(">", orm::Value(v)); }
  template <IntegerValue V> Cond Gte(V v) const { return this->Compare(">=", orm::Value(v)); }
  template <IntegerValue V> Cond Lt(V v) const { return this->Compare("<", orm::Value(v)); }
  template <IntegerValue V> Cond Lte(V v) const { return this->Compare("<=", orm::Value(v)); }
  template <IntegerValue L, IntegerValue H>
  Cond Between(L low, H high) const {
    return this->Range(orm::Value(low), orm::Value(high));
  }
  template <IntegerValue V>
  Cond In(const std::vector<V>& values) const {
    return this->InList(Values(values), false);
  }
  template <IntegerValue V>
  Cond In(std::initializer_list<V> values) const {
    return this->InList(Values(values), false);
  }
  Cond In(const SubQuery& sub) const { return this->InSub(sub, false); }
  template <IntegerValue V>
  Cond NotIn(const std::vector<V>& values) const {
    return this->InList(Values(values), true);
  }
  template <IntegerValue V>
  Cond NotIn(std::initializer_list<V> values) const {
    return this->InList(Values(values), true);
  }
  Cond NotIn(const SubQuery& sub) const { return this->InSub(sub, true); }
  // Written values keep the column's own type.
  Assignment Value(T v) const { return {this->ColumnName(), orm::Value(v)}; }
  Expr Sum() const { return Expr("SUM(" + this->Sql() + ")"); }
  Expr Add(T v) const { return Expr(this->Sql() + " + ?", {orm::Value(v)}); }
  Expr Sub(T v) const { return Expr(this->Sql() + " - ?", {orm::Value(v)}); }

 private:
  template <class L>
  static std::vector<orm::Value> Values(const L& list) {
    std::vector<orm::Value> out;
    out.reserve(list.size());
    for (const auto& x : list) out.emplace_back(x);
    return out;
  }
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <class T, class B>
class NumberColumn : public Column<T, B> {
 public:
  using Column<T, B>::Column;
  Expr Sum() const { return Expr("SUM(" + this->Sql() + ")"); }
  // Arithmetic for Update: Update(c, c.Add(1)).
  Expr Add(T v) const { return Expr(this->Sql() + " + ?", {orm::Value(v)}); }
  Expr Sub(T v) const { return Expr(this->Sql() + " - ?", {orm::Value(v)}); }
};

template <class B>
class StringColumn : public Column<std::string, B> {
 public:
  using Column<std::string, B>::Column;
  // The pattern is bound as given: callers add the `%`.
  Cond Like(const std::string& pattern) const { return this->Pattern(orm::Value(pattern), false); }
  Cond NotLike(const std::string& pattern) const { return this->Pattern(orm::Value(pattern), true); }
};

// The deletion time: compares with a value of any type.
template <class B>
class GenericColumn : public B {
 public:
  using B::B;
  Cond Eq(const orm::Value& v) const { return this->Compare("=", v); }
  Cond Neq(const orm::Value& v) const { return this->Compare("<>", v); }
  Cond Gt(const orm::Value& v) const { return this->Compare(">", v); }
  Cond Lt(const orm::Value& v) const { return this->Compare("<", v); }
  Assignment Value(const orm::Value& v) const { return {this->ColumnName(), v}; }
};

template <class T, class B>
struct ColumnKind;
template <class B> struct ColumnKind<std::int32_t, B> { using type = NumberColumn<std::int32_t, B>; };
template <class B> struct ColumnKind<std::int64_t, B> { using type = NumberColumn<std::int64_t, B>; };
template <class B> struct ColumnKind<std::uint32_t, B> { using type = UnsignedColumn<std::uint32_t, B>; };
template <class B> struct ColumnKind<std::uint64_t, B> { using type = UnsignedColumn<std::uint64_t, B>; };
template <class B> struct ColumnKind<double, B> { using type = NumberColumn<double, B>; };
template <class B> struct ColumnKind<std::string, B> { using type = StringColumn<B>; };
template <class B> struct ColumnKind<bool, B> { using type = Column<bool, B>; };
template <class B> struct ColumnKind<Time, B> { using type = Column<Time, B>; };
template <class B> struct ColumnKind<DeletedAt, B> { using type = GenericColumn<B>; };
template <class T, class B = Field>
using ColumnFor = typename ColumnKind<T, B>::type;

using Int32Column = NumberColumn<std::int32_t, Field>;
using Int64Column = NumberColumn<std::int64_t, Field>;
using Uint64Column = UnsignedColumn<std::uint64_t, Field>;
using FloatColumn = NumberColumn<double, Field>;
using BoolColumn = Column<bool, Field>;
using TimeColumn = Column<Time, Field>;

// How a descriptor's columns are bound: at run time, or statically to the record type.
struct RuntimeColumns {
  template <class T, std::size_t I>
  using Col = ColumnFor<T, Field>;
  template <class T, std::size_t I>
  using ExtraCol = ColumnFor<T, Field>;
};
template <class R>
struct StaticColumns {
  template <class T, std::size_t I>
  using Col = ColumnFor<T, StaticField<R, I>>;
  template <class T, std::size_t I>
  using ExtraCol = ColumnFor<T, StaticField<R, I, true>>;
};

// All columns of a table: `t`.*.
class Asterisk {
 public:
  Asterisk() = default;
  void Bind(const std::string* table, std::string_view qualifier = {}) {
    table_ = table;
    if (qualifier.empty() || qualifier == *table) own_.clear();
    else own_.assign(qualifier);
  }
  std::string Sql() const { return QuoteIdent(own_.empty() ? *table_ : own_) + ".*"; }
  operator Expr() const { return Expr(Sql()); }
  Expr Count() const { return Expr("COUNT(*)"); }

 private:
  const std::string* table_ = nullptr;
  std::string own_;
};
template <class R>
class StaticAsterisk {
 public:
  static std::string Sql() { return QuoteIdent(R::Meta().table) + ".*"; }
  operator Expr() const { return Expr(Sql()); }
  Expr Count() const { return Expr("COUNT(*)"); }
};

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
