// Reading per-chapter tables (chapter_logs_<id>) together, and the layout the game writes them
// in. Only the game creates them: one not made yet reads as no rows. Safe from any thread.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/typed.hpp"
#include "plindor/schema/model/chapter_log.hpp"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::model {

// The layout of every per-chapter table, which `plindor-schema apply` judges them by.
const orm::TableMeta& ChapterLogTableMeta();
// The CREATE TABLE IF NOT EXISTS text of a per-chapter table named `table`.
std::string ChapterLogTableSql(std::string_view table);
// Several chapters' tables read by one statement: member(table, chapter) gives the select on
// one chapter's table (chapter_logs_<chapter>), and the selects are joined with UNION ALL. A
// table the game has not made yet reads as no rows (TableOrNoRows), after one look-up of them
// all, which is the error when it fails. No chapter: no rows.
Result<orm::DB> OverChapterTables(
    const orm::DB& db, const std::vector<std::int64_t>& chapters,
    const std::function<orm::DB(const orm::TypedQuery<ChapterLog>& table, std::int64_t chapter)>& member);
// Those of `tables` that the database has, in one look-up.
Result<std::set<std::string>> ChapterTablesPresent(const orm::DB& db, const std::vector<std::string>& tables);

}  // namespace plindor::model
