#include "plindor/schema/model/chapter_log_table.hpp"

#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/orm/meta.hpp"
#include "plindor/platform/orm/expr.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/schema/model/routing.hpp"

#include <future>
#include <map>
#include <mutex>
#include <utility>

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

const orm::TableMeta& ChapterLogTableMeta() { return ChapterTableLayout::Meta(); }

namespace {

struct Creations {
  std::uint64_t finished = 0;
  std::shared_future<void> running;  // valid while a creation runs
};

// Keyed by handle and table: two databases may both lack a table of one name.
using Key = std::pair<const void*, std::string>;
std::mutex mu;
std::map<Key, Creations> creations;

Key KeyOf(const orm::DB& db, const std::string& table) { return {db.handle().get(), table}; }

}  // namespace

std::string ChapterLogTableSql(std::string_view table) { return orm::CreateTableSql(ChapterLogTableMeta(), table); }

bool IsMissingTable(const Error& e) { return e.code == 1146; }

orm::DB OverChapterTables(const orm::DB& db, const std::vector<std::int64_t>& chapters,
                          const std::function<orm::DB(const orm::TypedQuery<ChapterLog>& table, std::int64_t chapter)>& member) {
  if (chapters.empty()) return db.Raw("SELECT 1 FROM DUAL WHERE 1 = 0");
  const orm::TypedQuery<ChapterLog> layout(db);
  std::vector<orm::DB> members;
  members.reserve(chapters.size());
  for (std::int64_t chapter : chapters) members.push_back(member(layout.Table(ChapterLogTableName(chapter)), chapter));
  return orm::UnionAll(members);
}

Result<std::set<std::string>> ChapterTablesPresent(const orm::DB& db, const std::vector<std::string>& tables) {
  std::vector<std::string> found;
  if (tables.empty()) return std::set<std::string>{};
  auto r = db.Raw("SELECT TABLE_NAME AS `value` FROM information_schema.`TABLES` WHERE TABLE_SCHEMA = DATABASE() "
                  "AND TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME IN ?",
                  tables)
               .Scan(found);
  if (!r) return std::unexpected(r.error());
  return std::set<std::string>(found.begin(), found.end());
}

namespace detail {

std::uint64_t ChapterTableCreations(const orm::DB& db, const std::string& table) {
  std::lock_guard lock(mu);
  auto it = creations.find(KeyOf(db, table));
  return it == creations.end() ? 0 : it->second.finished;
}

bool CreateMissingChapterTable(const orm::DB& db, const std::string& table, std::uint64_t seen) {
  Key key = KeyOf(db, table);
  std::promise<void> done;
  {
    std::unique_lock lock(mu);
    Creations& c = creations[key];
    if (c.finished != seen) return true;  // created since this reader looked
    if (c.running.valid()) {
      std::shared_future<void> running = c.running;
      lock.unlock();
      running.wait();
      lock.lock();
      return creations[key].finished != seen;
    }
    c.running = done.get_future().share();
  }
  auto created = db.Exec(ChapterLogTableSql(table));
  if (!created) log::Error("create table {}: {}", table, created.error().message);
  {
    std::lock_guard lock(mu);
    Creations& c = creations[key];
    if (created) ++c.finished;
    c.running = {};
  }
  done.set_value();
  return created.has_value();
}

bool CreateMissingChapterTables(const orm::DB& db, const std::vector<std::string>& tables,
                                const std::vector<std::uint64_t>& seen) {
  auto present = ChapterTablesPresent(db, tables);
  if (!present) {
    log::Error("look up the chapter tables: {}", present.error().message);
    return false;
  }
  bool all = true;
  for (std::size_t i = 0; i < tables.size() && i < seen.size(); ++i)
    if (!present->contains(tables[i])) all = CreateMissingChapterTable(db, tables[i], seen[i]) && all;
  return all;
}

}  // namespace detail

}  // namespace plindor::model
