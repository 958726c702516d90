#include "plindor/schema/model/chapter_log_table.hpp"

#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/expr.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/schema/model/routing.hpp"

#include <future>
#include <map>
#include <mutex>
#include <utility>

namespace plindor::model {

namespace {

// The layout differs from the record (column order, narrower types); the record reads by name.
constexpr std::string_view kLayout = R"( (
  `id` bigint unsigned NOT NULL AUTO_INCREMENT,
  `channel_id` varchar(128) COLLATE utf8mb4_general_ci DEFAULT '0' COMMENT '渠道ID',
  `flag` int DEFAULT '0',
  `user_id` bigint unsigned NOT NULL COMMENT '用户id',
  `server_id` int NOT NULL DEFAULT '1' COMMENT '服务器ID',
  `event_id` tinyint unsigned NOT NULL COMMENT '埋点id',
  `chapter_id` smallint unsigned NOT NULL COMMENT '关卡id',
  `difficulty` tinyint unsigned NOT NULL DEFAULT '0' COMMENT '困难度',
  `room_id` bigint NOT NULL COMMENT '房间id',
  `user_created_at` int unsigned NOT NULL COMMENT '用户注册时间',
  `event_at` int unsigned NOT NULL COMMENT '埋点事件触发的时间',
  `event_at_ns` bigint unsigned NOT NULL,
  `token` varchar(64) COLLATE utf8mb4_general_ci DEFAULT NULL COMMENT '登陆的token',
  `extra` text COLLATE utf8mb4_general_ci COMMENT '其他参数',
  PRIMARY KEY (`id`),
  UNIQUE KEY `user_event_ns` (`user_id`,`event_at_ns`),
  KEY `created_chapter_event_event_at_idx` (`user_created_at`,`chapter_id`,`event_id`,`event_at`),
  KEY `event_id_event_at_idx` (`event_id`,`event_at`),
  KEY `server_id` (`server_id`),
  KEY `channel_id` (`channel_id`),
  KEY `idx_event_id` (`event_id`) USING BTREE,
  KEY `server_id_difficulty_user_id_event_id_extra_index` (`server_id`,`difficulty`,`user_id`,`event_id`),
  KEY `chapter_logs_100_event_at_index` (`event_at`)
) ENGINE=InnoDB AUTO_INCREMENT=1 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='关卡信息埋点日志')";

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

std::string ChapterLogTableSql(std::string_view table) {
  return "CREATE TABLE IF NOT EXISTS " + orm::QuoteIdent(table) + std::string(kLayout);
}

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

void CreateMissingChapterTable(const orm::DB& db, const std::string& table, std::uint64_t seen) {
  Key key = KeyOf(db, table);
  std::promise<void> done;
  {
    std::unique_lock lock(mu);
    Creations& c = creations[key];
    if (c.finished != seen) return;  // created since this reader looked
    if (c.running.valid()) {
      std::shared_future<void> running = c.running;
      lock.unlock();
      running.wait();
      return;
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
}

void CreateMissingChapterTables(const orm::DB& db, const std::vector<std::string>& tables,
                                const std::vector<std::uint64_t>& seen) {
  auto present = ChapterTablesPresent(db, tables);
  if (!present) {
    log::Error("look up the chapter tables: {}", present.error().message);
    return;
  }
  for (std::size_t i = 0; i < tables.size() && i < seen.size(); ++i)
    if (!present->contains(tables[i])) CreateMissingChapterTable(db, tables[i], seen[i]);
}

}  // namespace detail

}  // namespace plindor::model
