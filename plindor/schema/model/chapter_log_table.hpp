// Reading per-chapter tables (chapter_logs_<id>) together, and creating one that a read found
// missing, in the layout the game writes. Concurrent readers that found the same table missing
// share one CREATE; safe from any thread.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/typed.hpp"
#include "plindor/schema/model/chapter_log.hpp"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace plindor::model {

// The layout of every per-chapter table, which `plindor-schema apply` judges them by.
const orm::TableMeta& ChapterLogTableMeta();
// The CREATE TABLE IF NOT EXISTS text of a per-chapter table named `table`.
std::string ChapterLogTableSql(std::string_view table);
// Whether a statement failed because its table does not exist (server error 1146).
bool IsMissingTable(const Error& e);
// Several chapters' tables read by one statement: member(table, chapter) gives the select on
// one chapter's table (chapter_logs_<chapter>), and the selects are joined with UNION ALL. No
// chapter: no rows.
orm::DB OverChapterTables(const orm::DB& db, const std::vector<std::int64_t>& chapters,
                          const std::function<orm::DB(const orm::TypedQuery<ChapterLog>& table, std::int64_t chapter)>& member);
// Those of `tables` that the database has, in one look-up.
Result<std::set<std::string>> ChapterTablesPresent(const orm::DB& db, const std::vector<std::string>& tables);

namespace detail {
// Creations of `table` finished on the handle so far.
std::uint64_t ChapterTableCreations(const orm::DB& db, const std::string& table);
// Creates the table unless a creation finished after `seen` was read; joins one that is running.
// Whether a creation finished after `seen`, this one or another reader's. A failed creation is
// logged; the next reader that finds the table missing tries again.
bool CreateMissingChapterTable(const orm::DB& db, const std::string& table, std::uint64_t seen);
// The same for each of `tables` that the database lacks; seen[i] belongs to tables[i]. Whether
// every one of them is there now.
bool CreateMissingChapterTables(const orm::DB& db, const std::vector<std::string>& tables,
                                const std::vector<std::uint64_t>& seen);
}  // namespace detail

// Runs `read` (a statement on the per-chapter table `table`); when it fails because the table
// is missing, creates the table and reads again, so that a chapter the game has not logged yet
// reads as no rows. A creation that fails leaves the read's error.
template <class F>
std::invoke_result_t<F&> ReadChapterLogs(const orm::DB& db, const std::string& table, F&& read) {
  std::uint64_t seen = detail::ChapterTableCreations(db, table);
  auto result = read();
  if (result || !IsMissingTable(result.error()) || !detail::CreateMissingChapterTable(db, table, seen)) return result;
  return read();
}

// The same for one statement that reads several per-chapter tables: when it fails because a
// table is missing, every one of them that is missing is created, and the statement runs again.
template <class F>
std::invoke_result_t<F&> ReadChapterLogs(const orm::DB& db, const std::vector<std::string>& tables, F&& read) {
  std::vector<std::uint64_t> seen;
  seen.reserve(tables.size());
  for (const std::string& table : tables) seen.push_back(detail::ChapterTableCreations(db, table));
  auto result = read();
  if (result || !IsMissingTable(result.error()) || !detail::CreateMissingChapterTables(db, tables, seen)) return result;
  return read();
}

}  // namespace plindor::model
