/*
 * Describes the physical per-chapter log tables and builds one statement that reads several of
 * them. The layout here serves creation and checking, while queries go through the ChapterLog
 * record, which matches columns by name. A combined read first turns chapters into table names,
 * then asks information_schema once which exist, and then joins one select per chapter with UNION
 * ALL. Nothing is kept between calls, so each call sees the tables present at that moment.
 */
#include "plindor/schema/model/chapter_log_table.hpp"

#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/orm/meta.hpp"
#include "plindor/platform/orm/expr.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/schema/model/routing.hpp"

#include <cstddef>

namespace plindor::model {

namespace {

// The layout the game writes, which differs from the record (column order, narrower types); the
// record reads by name. event_event_at_chapter_diff_user_idx covers the death counts, so that they
// read no row; event_difficulty_event_at_idx hands the reconnect counts, which read each row's
// extra text, their rows in difficulty order, so that the grouping sorts nothing.
PLINDOR_TABLE(ChapterTableLayout, "chapter_logs",
  ((ID,            std::uint64_t, "column:id;type:bigint unsigned;primaryKey;autoIncrement:true"))
  ((ChannelID,     std::string,   "column:channel_id;type:varchar(128);default:'0';comment:渠道ID;index:channel_id"))
  ((Flag,          std::int32_t,  "column:flag;type:int;default:0;"
                                  "index:event_event_at_chapter_diff_user_idx,priority:8"))
  ((UserID,        std::uint64_t, "column:user_id;type:bigint unsigned;not null;comment:用户id;"
                                  "uniqueIndex:user_event_ns,priority:1;"
                                  "index:server_id_difficulty_user_id_event_id_extra_index,priority:3;"
                                  "index:event_event_at_chapter_diff_user_idx,priority:5"))
  ((ServerID,      std::int32_t,  "column:server_id;type:int;not null;default:1;comment:服务器ID;index:server_id;"
                                  "index:server_id_difficulty_user_id_event_id_extra_index,priority:1;"
                                  "index:event_event_at_chapter_diff_user_idx,priority:7"))
  ((EventID,       std::uint32_t, "column:event_id;type:tinyint unsigned;not null;comment:埋点id;"
                                  "index:created_chapter_event_event_at_idx,priority:3;"
                                  "index:event_id_event_at_idx,priority:1;index:idx_event_id;"
                                  "index:server_id_difficulty_user_id_event_id_extra_index,priority:4;"
                                  "index:event_event_at_chapter_diff_user_idx,priority:1;"
                                  "index:event_difficulty_event_at_idx,priority:1"))
  ((ChapterID,     std::uint32_t, "column:chapter_id;type:smallint unsigned;not null;comment:关卡id;"
                                  "index:created_chapter_event_event_at_idx,priority:2;"
                                  "index:event_event_at_chapter_diff_user_idx,priority:3"))
  ((Difficulty,    std::uint32_t, "column:difficulty;type:tinyint unsigned;not null;default:0;comment:困难度;"
                                  "index:server_id_difficulty_user_id_event_id_extra_index,priority:2;"
                                  "index:event_event_at_chapter_diff_user_idx,priority:4;"
                                  "index:event_difficulty_event_at_idx,priority:2"))
  ((RoomID,        std::int64_t,  "column:room_id;type:bigint;not null;comment:房间id"))
  ((UserCreatedAt, std::uint32_t, "column:user_created_at;type:int unsigned;not null;comment:用户注册时间;"
                                  "index:created_chapter_event_event_at_idx,priority:1;"
                                  "index:event_event_at_chapter_diff_user_idx,priority:6"))
  ((EventAt,       std::uint32_t, "column:event_at;type:int unsigned;not null;comment:埋点事件触发的时间;"
                                  "index:created_chapter_event_event_at_idx,priority:4;"
                                  "index:event_id_event_at_idx,priority:2;index:chapter_logs_100_event_at_index;"
                                  "index:event_event_at_chapter_diff_user_idx,priority:2;"
                                  "index:event_difficulty_event_at_idx,priority:3"))
  ((EventAtNs,     std::uint64_t, "column:event_at_ns;type:bigint unsigned;not null;uniqueIndex:user_event_ns,priority:2"))
  ((Token,         std::string,   "column:token;type:varchar(64);default:NULL;comment:登陆的token"))
  ((Extra,         std::string,   "column:extra;type:text;comment:其他参数"))
);

}  // namespace

// Returns the layout's metadata, not ChapterLog's: the record has other column types, order and
// indexes, so checking a real table against it would report differences.
const orm::TableMeta& ChapterLogTableMeta() { return ChapterTableLayout::Meta(); }

// Only the table name varies; index names repeat in every chapter's table, which MySQL allows
// because they are scoped to their table.
std::string ChapterLogTableSql(std::string_view table) { return orm::CreateTableSql(ChapterLogTableMeta(), table); }

// Calls member once per entry, in the order given. UNION ALL removes no duplicates, so chapters
// {3, 3} count chapter 3's rows twice. Every select from member must return the same number of
// columns, as UNION requires.
Result<orm::DB> OverChapterTables(
    const orm::DB& db, const std::vector<std::int64_t>& chapters,
    const std::function<orm::DB(const orm::TypedQuery<ChapterLog>& table, std::int64_t chapter)>& member) {
  // A union needs at least one select, so an empty list gets a valid statement that returns no
  // rows.
  if (chapters.empty()) return db.Raw("SELECT 1 FROM DUAL WHERE 1 = 0");
  std::vector<std::string> tables;
  tables.reserve(chapters.size());
  for (std::int64_t chapter : chapters) tables.push_back(ChapterLogTableName(chapter));
  auto present = ChapterTablesPresent(db, tables);
  // A failed look-up is returned as an error; treating it as no tables found would make existing
  // logs look empty.
  if (!present) return std::unexpected(present.error());
  std::vector<orm::DB> members;
  members.reserve(chapters.size());
  // Position i ties a table name to its chapter, so both lists must keep the same order. An absent
  // table still gets a member, because naming it directly would make MySQL reject the whole union.
  for (std::size_t i = 0; i < chapters.size(); ++i)
    members.push_back(member(TableOrNoRows<ChapterLog>(db, tables[i], present->contains(tables[i])), chapters[i]));
  return orm::UnionAll(members);
}

// The answer is a snapshot: a table created afterwards is seen only by a new call.
Result<std::set<std::string>> ChapterTablesPresent(const orm::DB& db, const std::vector<std::string>& tables) {
  std::vector<std::string> found;
  // MySQL rejects an empty IN list, so no names means an empty set without a query.
  if (tables.empty()) return std::set<std::string>{};
  // DATABASE() limits the search to the connection's current schema, and BASE TABLE leaves out
  // views, so a view with a chapter table's name counts as absent.
  auto r = db.Raw("SELECT TABLE_NAME AS `value` FROM information_schema.`TABLES` WHERE TABLE_SCHEMA = DATABASE() "
                  "AND TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME IN ?",
                  tables)
               .Scan(found);
  if (!r) return std::unexpected(r.error());
  return std::set<std::string>(found.begin(), found.end());
}

}  // namespace plindor::model
