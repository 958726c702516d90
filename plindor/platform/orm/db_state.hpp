// The state behind a statement of DB, and the small helpers its parts share: included only by
// the orm's own db_*.cpp files. A state is immutable once a statement is shared.
#pragma once

#include "plindor/platform/orm/db.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

namespace db_detail {


inline const DB::State& Empty() {
  static const DB::State empty;
  return empty;
}

inline constexpr const char* kMissingWhere = "WHERE conditions required";
inline constexpr const char* kNoLimit = "18446744073709551615";  // OFFSET needs a LIMIT

inline void Append(std::vector<Value>& to, const std::vector<Value>& from) { to.insert(to.end(), from.begin(), from.end()); }

inline void Fill(Expr& out, const Expr& part) {
  out.sql += part.sql;
  Append(out.args, part.args);
}

inline Value StampFor(const ColumnMeta& c, const Time& now) {
  if (c.kind == FieldKind::Time) return Value(now);
  return Value(now.Unix());
}


inline const DB::State& S(const std::shared_ptr<const DB::State>& s) { return s ? *s : Empty(); }

}  // namespace db_detail
}  // namespace plindor::orm
