/*
 * Quotes identifiers and binds caller text to its arguments. BindText walks the placeholders twice
 * through ForEachPlaceholder, first to count them and then to copy the text between them while
 * expanding each argument in place. Values are moved out in the order their placeholders appear,
 * which is the order the statement needs.
 */
#include "plindor/platform/orm/expr.hpp"

#include "plindor/platform/orm/sql_log.hpp"

#include <fmt/format.h>

namespace plindor::orm {

void AppendIdent(std::string& out, std::string_view name) {
  out += '`';
  if (name.find('`') == std::string_view::npos) {
    out += name;  // every declared name: no backtick to double
  } else {
    for (char c : name) {
      if (c == '`') out += '`';
      out += c;
    }
  }
  out += '`';
}

std::string QuoteIdent(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  AppendIdent(out, name);
  return out;
}

BoundText BindText(std::string_view sql, std::vector<RawArg> args) {
  BoundText out;
  std::size_t from = 0, n = 0, count = 0;
  ForEachPlaceholder(sql, [&](std::size_t) { ++count; });
  // Checked before anything is bound, so args[n++] below stays in range. On a mismatch the text is
  // kept as written, with no values and the error set.
  if (count != args.size()) {
    out.error = fmt::format("sql: expected {} arguments, got {}", count, args.size());
    out.expr.sql = std::string(sql);
    return out;
  }
  out.expr.sql.reserve(sql.size());
  ForEachPlaceholder(sql, [&](std::size_t at) {
    out.expr.sql.append(sql.substr(from, at - from));
    from = at + 1;
    RawArg& arg = args[n++];
    if (auto* v = std::get_if<Value>(&arg)) {
      out.expr.sql += '?';
      out.expr.args.push_back(std::move(*v));
    } else if (auto* list = std::get_if<std::vector<Value>>(&arg)) {
      if (list->empty()) {
        out.expr.sql += "(NULL)";  // IN () is a syntax error; IN (NULL) matches nothing
      } else {
        // One placeholder for each element: "id IN ? AND x = ?" with the list 1, 2 and the value 5
        // becomes "id IN (?,?) AND x = ?" with 1, 2, 5.
        out.expr.sql += '(';
        for (std::size_t i = 0; i < list->size(); ++i) out.expr.sql += i ? ",?" : "?";
        out.expr.sql += ')';
        for (Value& x : *list) out.expr.args.push_back(std::move(x));
      }
    } else {
      SubQuery& sub = std::get<SubQuery>(arg);
      // The subquery brings its own placeholders, so its values join the list at this point,
      // between those of its neighbours.
      out.expr.sql += '(' + sub.expr.sql + ')';
      for (Value& x : sub.expr.args) out.expr.args.push_back(std::move(x));
    }
  });
  out.expr.sql.append(sql.substr(from));
  return out;
}

}  // namespace plindor::orm
