// SQL fragments that carry their own bound values: expressions (select lists, orderings,
// aggregates), conditions, and column assignments. Identifiers in them come from declarations or
// routing rules and are backtick-quoted; values are only ever placeholders. Plain values.
#pragma once

#include "plindor/platform/orm/value.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plindor::orm {

// `name` with backticks doubled inside.
std::string QuoteIdent(std::string_view name);
// The same, appended to `out`.
void AppendIdent(std::string& out, std::string_view name);

struct Expr {
  std::string sql;
  std::vector<Value> args;
  std::string error;  // caller text that did not bind; the statement reports it at its finisher

  Expr() = default;
  explicit Expr(std::string s, std::vector<Value> a = {}) : sql(std::move(s)), args(std::move(a)) {}

  // The whole expression goes with them, a binding error included: the statement still fails.
  Expr As(std::string_view alias) const& { return Expr(*this).As(alias); }
  Expr As(std::string_view alias) && {
    sql += " AS ";
    AppendIdent(sql, alias);
    return std::move(*this);
  }
  Expr Desc() const& { return Expr(*this).Desc(); }
  Expr Desc() && {
    sql += " DESC";
    return std::move(*this);
  }
};

struct Cond : Expr {
  // Set for `column = value` on one table: FirstOrInit copies such conditions into a new record.
  std::string eq_qualifier, eq_column;
  bool grouped = true;  // false for caller text, which needs parentheses beside other conditions

  Cond() = default;
  explicit Cond(std::string s, std::vector<Value> a = {}) : Expr(std::move(s), std::move(a)) {}
};

// A statement rendered as a subquery, for IN, EXISTS, derived tables and SET values.
struct SubQuery {
  Expr expr;
};

struct Assignment {
  std::string column;
  Value value;
};

// One argument of caller text with `?` placeholders: a value, a list (bound to one `?` as
// "(?,?,…)", "(NULL)" when empty) or a subquery.
using RawArg = std::variant<Value, std::vector<Value>, SubQuery>;

// Binds caller text: each `?` outside quotes takes the next argument. A count mismatch is an
// error that the statement carries to its finisher.
struct BoundText {
  Expr expr;
  std::string error;
};
BoundText BindText(std::string_view sql, std::vector<RawArg> args);

template <class T>
RawArg ToRawArg(T&& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, SubQuery>) {
    return RawArg(std::forward<T>(v));
  } else if constexpr (requires { typename D::value_type; v.begin(); v.end(); } && !std::is_same_v<D, std::string> &&
                       !std::is_same_v<D, std::string_view>) {
    std::vector<Value> list;
    for (const auto& x : v) list.emplace_back(x);
    return RawArg(std::move(list));
  } else if constexpr (requires { SubQuery(v); }) {
    return RawArg(SubQuery(v));
  } else {
    return RawArg(Value(std::forward<T>(v)));
  }
}

template <class... A>
std::vector<RawArg> RawArgs(A&&... a) {
  std::vector<RawArg> out;
  out.reserve(sizeof...(A));
  (out.push_back(ToRawArg(std::forward<A>(a))), ...);
  return out;
}

// An expression from caller text: Expression("`count` + ?", 1).
template <class... A>
Expr Expression(std::string_view sql, A&&... args) {
  BoundText bound = BindText(sql, RawArgs(std::forward<A>(args)...));
  bound.expr.error = std::move(bound.error);
  return std::move(bound.expr);
}

}  // namespace plindor::orm
