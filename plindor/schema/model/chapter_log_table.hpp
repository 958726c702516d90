// Creating a per-chapter table (chapter_logs_<id>) that a read found missing, in the layout the
// game writes. Concurrent readers that found the same table missing share one CREATE; safe from
// any thread.
#pragma once

#include "plindor/platform/orm/db.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace plindor::model {

// The CREATE TABLE IF NOT EXISTS text of a per-chapter table named `table`.
std::string ChapterLogTableSql(std::string_view table);
// Whether a statement failed because its table does not exist (server error 1146).
bool IsMissingTable(const Error& e);

namespace detail {
// Creations of `table` finished on the handle so far.
std::uint64_t ChapterTableCreations(const orm::DB& db, const std::string& table);
// Creates the table unless a creation finished after `seen` was read; joins one that is running.
// A failed creation is logged; the next reader that finds the table missing tries again.
void CreateMissingChapterTable(const orm::DB& db, const std::string& table, std::uint64_t seen);
}  // namespace detail

// Runs `read` (a statement on the per-chapter table `table`); when it fails because the table
// is missing, creates the table, and returns the read's error all the same: the next read finds
// the table empty.
template <class F>
std::invoke_result_t<F&> ReadChapterLogs(const orm::DB& db, const std::string& table, F&& read) {
  std::uint64_t seen = detail::ChapterTableCreations(db, table);
  auto result = read();
  if (!result && IsMissingTable(result.error())) detail::CreateMissingChapterTable(db, table, seen);
  return result;
}

}  // namespace plindor::model
