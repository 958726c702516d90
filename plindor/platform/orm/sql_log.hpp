// The SQL log: one entry per statement with the caller's source position, its time, row count
// and text, the bound values written in place of their placeholders. Values of secret columns
// are written as "****". Thread-safe.
#pragma once

#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/value.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plindor::orm {

// True for columns whose values never reach a log: password, password_digest, sessionkey.
bool IsSecretColumn(std::string_view column);

// The statement with each placeholder replaced by its value as a SQL literal, in time linear in
// the statement's length. A value is masked when it is marked secret or when its placeholder
// compares a secret column (`password` = ?, `password` IN (?,?)).
std::string RenderForLog(std::string_view sql, std::span<const Value> args,
                         std::chrono::seconds zone = Time::kChinaOffset);

// The level of a statement's entry: error for a failed one, warn for one of a second or more, info
// for the rest.
log::Level SqlEntryLevel(bool failed, std::chrono::steady_clock::duration elapsed);

// Writes one statement's entry when the main log's level keeps its level and, within a request,
// the rate of its caller's place (the form of its line) admits it; nothing is rendered otherwise.
// `caller` empty: found here (SqlCaller), only for an entry that is written.
void LogStatement(std::string_view caller, std::string_view sql, std::span<const Value> args,
                  std::chrono::seconds zone, std::chrono::steady_clock::duration elapsed, std::string_view error,
                  bool failed, std::int64_t rows);

// One entry as standard output gets it: "\r\n", the local date and time (2025/01/15 10:00:00),
// the caller, a blank and the note when there is one (the error, or "SLOW SQL >= 1s"), then a
// line "[1.234ms] [rows:1] SELECT ...".
std::string FormatSqlEntry(std::chrono::system_clock::time_point at, std::string_view caller, std::string_view note,
                           double ms, std::int64_t rows, std::string_view sql);

// "file:line" of the code that called into the database layer: the nearest frame of the calling
// thread outside the layer (platform/orm, the typed queries and record types) and outside the
// system's headers; empty when there is none. The text is the calling thread's, kept for its life.
std::string_view SqlCaller();

// Calls f(offset) for every '?' placeholder outside quoted literals, identifiers and comments.
template <class F>
void ForEachPlaceholder(std::string_view sql, F&& f) {
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (quote == '`') {
      // Only a backtick ends an identifier (or doubles inside it): straight to the next one.
      i = sql.find('`', i);
      if (i == std::string_view::npos) return;
      if (i + 1 < sql.size() && sql[i + 1] == '`') ++i;
      else quote = 0;
      continue;
    }
    char c = sql[i];
    if (quote) {
      if (c == '\\' && i + 1 < sql.size()) {
        ++i;
      } else if (c == quote) {
        if (i + 1 < sql.size() && sql[i + 1] == quote) ++i;  // doubled quote
        else quote = 0;
      }
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '-' && i + 2 < sql.size() && sql[i + 1] == '-' && (sql[i + 2] == ' ' || sql[i + 2] == '\t')) {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '#') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '?') {
      f(i);
    }
  }
}

}  // namespace plindor::orm
