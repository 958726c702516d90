/*
 * Turns an executed SQL statement into one log entry. LogStatement drives the work in order of
 * need: level, caller, rate, and only then the rendering. Rendering walks the placeholders from
 * left to right, pairs each with the next bound value, and looks backwards in the text for the
 * compared column to decide on masking. The caller is found by walking the stack, with a table per
 * thread remembering what each return address resolved to.
 */
#include "plindor/platform/orm/sql_log.hpp"

#include "plindor/platform/time_text.hpp"
#include "plindor/platform/source_path.hpp"
#include "plindor/platform/trace/stack.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <ctime>
#include <iterator>
#include <unordered_map>

namespace plindor::orm {
namespace {

constexpr std::array<std::string_view, 3> kSecretColumns = {"password", "password_digest", "sessionkey"};

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool IsWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The column a placeholder is compared with: the identifier before "= ?", "<> ?", "IN (?", "LIKE ?".
std::string_view ComparedColumn(std::string_view sql, std::size_t at) {
  // Scans backwards from the placeholder: for "u.password = ?" it passes the blank, the "=" and
  // another blank, then takes the word "password", stopping at the dot. The result is a view into
  // sql, not a copy.
  std::size_t i = at;
  auto skip_space = [&] {
    while (i > 0 && std::isspace(static_cast<unsigned char>(sql[i - 1]))) --i;
  };
  skip_space();
  while (i > 0 && (sql[i - 1] == '(' || sql[i - 1] == ',' || sql[i - 1] == '?' ||
                   std::isspace(static_cast<unsigned char>(sql[i - 1]))))
    --i;
  skip_space();
  std::size_t op_end = i;
  while (i > 0 && (sql[i - 1] == '=' || sql[i - 1] == '<' || sql[i - 1] == '>' || sql[i - 1] == '!')) --i;
  // With no comparison symbol before it, the placeholder must follow IN or LIKE. After VALUES or
  // LIMIT the answer is empty, and only the value's own secret mark can mask it.
  if (i == op_end) {  // a word operator: IN, LIKE
    std::size_t end = i;
    while (i > 0 && IsWord(sql[i - 1])) --i;
    std::string_view word = sql.substr(i, end - i);
    if (!IEquals(word, "in") && !IEquals(word, "like")) return {};
  }
  skip_space();
  std::size_t end = i;
  if (i > 0 && sql[i - 1] == '`') {
    std::size_t open = sql.rfind('`', i - 2);
    if (open == std::string_view::npos) return {};
    // Here end is one past the closing backtick, so both backticks drop out: for a quoted
    // one-letter name at the start of the text, open is 0 and end is 3, leaving one character from
    // offset 1.
    return sql.substr(open + 1, end - open - 2);
  }
  while (i > 0 && IsWord(sql[i - 1])) --i;
  return sql.substr(i, end - i);
}

void AppendLiteral(std::string& out, const Value& v, std::chrono::seconds zone) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "NULL";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          out += '\'';
          for (char c : x) {
            // A bare quote would end the literal early and a bare backslash would alter the next
            // character, so the text it's is written as 'it\'s'.
            if (c == '\'' || c == '\\') out += '\\';
            out += c;
          }
          out += '\'';
        } else if constexpr (std::is_same_v<T, Time>) {
          out += '\'';
          out += x.SqlText(zone);
          out += '\'';
        } else {
          fmt::format_to(std::back_inserter(out), "{}", x);
        }
      },
      v.data);
}

bool InDatabaseLayer(std::string_view file) {
  for (std::string_view layer : {"plindor/platform/orm/", "plindor/schema/query/", "plindor/schema/model/"})
    if (file.find(layer) != std::string_view::npos) return true;
  return file.starts_with("/usr/");
}

}  // namespace

std::string FormatSqlEntry(std::chrono::system_clock::time_point at, std::string_view caller, std::string_view note,
                           double ms, std::int64_t rows, std::string_view sql) {
  // Written piece by piece on the calling thread for every statement: the cached local time and
  // plain appends cost a fraction of a formatted conversion.
  std::tm tm = LocalTm(std::chrono::system_clock::to_time_t(at));
  std::string out;
  out.reserve(caller.size() + note.size() + sql.size() + 48);
  out += "\r\n";
  AppendDateTime(out, tm, ' ', '/');
  out += ' ';
  out += caller;
  if (!note.empty()) {
    out += ' ';
    out += note;
  }
  fmt::format_to(std::back_inserter(out), "\n[{:.3f}ms] [rows:{}] ", ms, rows);
  out += sql;
  out += '\n';
  return out;
}

std::string_view SqlCaller() {
  // Each return address is read once per thread: the text of its first position outside the
  // database layer, or empty when it is inside it.
  thread_local std::unordered_map<std::uintptr_t, std::string> seen;
  std::array<std::uintptr_t, 32> pcs;
  // The walk ends at the first address already known to lie outside the layer: the answer.
  auto known_outside = [](std::uintptr_t pc, void* table) {
    // An empty text marks an address inside the layer, so it must not end the walk.
    const auto& known = *static_cast<std::unordered_map<std::uintptr_t, std::string>*>(table);
    auto it = known.find(pc);
    return it != known.end() && !it->second.empty();
  };
  std::size_t n = trace::Capture(pcs, 1, known_outside, &seen);
  for (std::size_t i = 0; i < n; ++i) {
    // A new address starts with an empty text and keeps it if no position qualifies, which spares
    // resolving it again.
    auto [it, fresh] = seen.try_emplace(pcs[i]);
    if (fresh) {
      // One address can yield several positions, as with inlined calls; the first one outside the
      // layer wins.
      for (const trace::Position& p : trace::Resolve(pcs[i])) {
        if (p.file.empty() || InDatabaseLayer(p.file)) continue;
        std::string_view file = RepositoryPath(p.file);
        while (file.starts_with("../") || file.starts_with("./")) file.remove_prefix(file.find('/') + 1);
        it->second = fmt::format("{}:{}", file, p.line);
        break;
      }
    }
    // The returned view stays valid because entries are not erased here and an unordered_map keeps
    // its elements in place when it grows.
    if (!it->second.empty()) return it->second;
  }
  return {};
}

bool IsSecretColumn(std::string_view column) {
  for (std::string_view s : kSecretColumns)
    if (IEquals(column, s)) return true;
  return false;
}

std::string RenderForLog(std::string_view sql, std::span<const Value> args, std::chrono::seconds zone) {
  std::string out;
  out.reserve(sql.size() + args.size() * 8);
  std::size_t from = 0, n = 0;
  // The placeholders of a list ("IN (?,?,?)", "VALUES (?,?)") compare the column of the list's
  // first: found once, not by a walk back over the list for each.
  std::size_t previous = std::string_view::npos;
  std::string_view column;
  // True when only commas, opening brackets and blanks lie between the last placeholder and this
  // one. In "a = ? AND b IN (?, ?)" the second placeholder looks up b, and the third reuses it.
  auto in_list = [&](std::size_t at) {
    if (previous == std::string_view::npos) return false;
    for (std::size_t i = previous + 1; i < at; ++i) {
      char c = sql[i];
      if (c != ',' && c != '(' && !std::isspace(static_cast<unsigned char>(c))) return false;
    }
    return true;
  };
  ForEachPlaceholder(sql, [&](std::size_t at) {
    out.append(sql.substr(from, at - from));
    from = at + 1;
    if (!in_list(at)) column = ComparedColumn(sql, at);
    previous = at;
    // With too few values the remaining placeholders stay as they are; surplus values are ignored.
    if (n >= args.size()) {
      out += '?';
      return;
    }
    const Value& v = args[n++];
    if (v.secret || IsSecretColumn(column)) out += "'****'";
    else AppendLiteral(out, v, zone);
  });
  out.append(sql.substr(from));
  return out;
}

log::Level SqlEntryLevel(bool failed, std::chrono::steady_clock::duration elapsed) {
  if (failed) return log::Level::Error;
  return elapsed >= std::chrono::seconds(1) ? log::Level::Warn : log::Level::Info;
}

void LogStatement(std::string_view caller, std::string_view sql, std::span<const Value> args,
                  std::chrono::seconds zone, std::chrono::steady_clock::duration elapsed, std::string_view error,
                  bool failed, std::int64_t rows) {
  if (!log::Enabled(SqlEntryLevel(failed, elapsed))) return;
  // Walking the stack waits until the level has passed, yet must precede the rate check, which is
  // keyed by the caller.
  if (caller.empty()) caller = SqlCaller();
  // The caller's place is the line's form; outside a request every entry passes.
  if (!log::Admit(caller.empty() ? std::string_view("sql") : caller)) return;
  std::string_view note = error;
  // A failed statement keeps its error text as the note, however long it took.
  if (!failed && elapsed >= std::chrono::seconds(1)) note = "SLOW SQL >= 1s";
  double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  log::Sql(FormatSqlEntry(std::chrono::system_clock::now(), caller, note, ms, rows, RenderForLog(sql, args, zone)));
}

}  // namespace plindor::orm
