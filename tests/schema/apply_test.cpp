/*
 * Checks how declared table layouts are brought onto real MySQL databases: settings become
 * targets, and Apply creates what is missing, adds indexes, widens varchar columns and reports
 * other differences without touching them. The tests on existing databases lay out an older state
 * with plain SQL, run Apply dry or for real, and compare both its messages and information_schema
 * with the declarations. They usually run it once more, since a second run must find nothing left
 * to change. The comparison rules for column types and defaults are tested without a database, and
 * the last test drives the command-line tool as a child process.
 */
#include "plindor/schema/apply.hpp"

#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/orm/orm.hpp"
#include "plindor/schema/model/chapter_log.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "plindor/schema/model/login_log.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/model/player_channel.hpp"
#include "plindor/schema/model/redeem_peripherals_received.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>

namespace plindor::schema {
namespace {

// Stands in for the process environment, so a test doesn't depend on the caller's settings. A key
// that is not in the map reads as an empty string. The map is moved into the closure, which can
// therefore outlive this call.
config::EnvLookup Env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
}

// Connects without choosing a database, so it can also ask about one that doesn't exist: the count
// is then 0. A failed connection or query leaves -1, which matches none of the counts the tests
// expect.
std::int64_t TablesIn(const std::string& database) {
  auto h = orm::Open(testsupport::MysqlDsn(""));
  if (!h) return -1;
  std::int64_t n = -1;
  (void)orm::DB(*h).Raw("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?", database).Scan(n);
  return n;
}

TEST(Targets, MergeKeysOfOneDatabaseAndScanNumberedGameDatabases) {
  using namespace query;
  auto dsn = [](const char* db) { return testsupport::MysqlDsn(db); };
  auto targets = Targets(Env({{"MYSQL_DSN", dsn("main")},
                              {"ADMIN_MYSQL_DSN", dsn("main")},
                              {"MYSQL_LOGIN_DSN", dsn("login")},
                              {"MYSQL_MORVA_DSN", dsn("g1")},
                              {"MYSQL_MORVA2_DSN", dsn("g2")},
                              {"MYSQL_MORVA6_DSN", dsn("g6")},    // 3, 4, 5 missing: still found
                              {"MYSQL_MORVA11_DSN", dsn("g11")}}));  // after 7, 8, 9, 10: not looked at
  // Seven settings give five targets: the two keys for "main" become one, "login", "g1", "g2" and
  // "g6" stand alone, and "g11" is dropped.
  ASSERT_EQ(targets.size(), 5u);
  // The merged target carries the bits of both homes, so one pass lays out the back-end and the
  // administrator tables in "main".
  EXPECT_EQ(targets[0].homes, unsigned(kBackend | kAdmin));
  EXPECT_EQ(targets[1].homes, unsigned(kLoginShards));
  EXPECT_EQ(targets[1].ddl.size(), 4u);  // the four account shards
  EXPECT_NE(targets[1].ddl[3].find("`user_account_4`"), std::string::npos);
  // Index 4 is the last target, after main, login, g1 and g2. A scan that stopped at the first
  // missing number would have no such entry.
  EXPECT_EQ(targets[4].key, "MYSQL_MORVA6_DSN");
  EXPECT_TRUE(Targets(Env({})).empty());
}

TEST(Apply, CreatesMissingDatabasesAndTheirTables) {
  testsupport::TempDatabase existing("sx");
  // Only a name is made here, no database, so Apply has to create this one itself before it can
  // create tables in it.
  std::string fresh = testsupport::UniqueName("sf");
  auto targets = Targets(Env({{"MYSQL_DSN", existing.dsn()}, {"MYSQL_LOGIN_DSN", testsupport::MysqlDsn(fresh)}}));
  std::vector<std::string> said;
  auto r = Apply(targets, [&](const std::string& line) { said.push_back(line); });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(TablesIn(existing.name()), static_cast<std::int64_t>(SchemaFor(query::kBackend).size()));
  EXPECT_EQ(TablesIn(fresh), 4);
  // The lines may name targets, but the password inside their DSNs must not show in any of them.
  for (const auto& line : said) EXPECT_EQ(line.find(testsupport::kMysqlPassword.data()), std::string::npos) << line;
  // Again: nothing to change.
  said.clear();
  ASSERT_TRUE(Apply(targets, [&](const std::string& line) { said.push_back(line); }));
  // One line for each of the two targets, and no statement in between: a second run changes
  // nothing.
  ASSERT_EQ(said.size(), 2u);
  EXPECT_TRUE(said[1].ends_with(" is up to date")) << said[1];
  // Apply created this database, so no TempDatabase stands for it and the test drops it by name.
  testsupport::MysqlExec("DROP DATABASE IF EXISTS `" + fresh + "`");
}

// Leaves -1 when the query fails, so a broken statement can't pass for a count of 0.
std::int64_t CountOf(const orm::DB& db, const std::string& sql) {
  std::int64_t n = -1;
  (void)db.Raw(sql).Scan(n);
  return n;
}

// STATISTICS has a row for each column of an index, hence DISTINCT. The primary key is left out
// because the declared index lists, which the result is compared with, don't hold it.
std::set<std::string> IndexesOf(const orm::DB& db, const std::string& table) {
  std::vector<std::string> names;
  (void)db.Raw("SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
               "AND TABLE_NAME = ? AND INDEX_NAME <> 'PRIMARY'",
               table)
      .Scan(names);
  return {names.begin(), names.end()};
}

std::set<std::string> DeclaredIndexes(const orm::TableMeta& meta) {
  std::set<std::string> out;
  for (const auto& i : meta.indexes) out.insert(i.name);
  return out;
}

// A table as production has it from before the speed indexes: the declared columns, only `keep`.
std::string OlderLayout(const orm::TableMeta& meta, const std::string& name, const std::set<std::string>& keep) {
  // Works on a copy: meta is the declaration itself, which the tests still need in full to compare
  // with afterwards.
  orm::TableMeta older = meta;
  std::erase_if(older.indexes, [&](const orm::IndexMeta& i) { return !keep.contains(i.name); });
  return orm::CreateTableSql(older, name);
}

// Holds one database reached through MYSQL_DSN alone, which a test first puts into an older state
// with Exec and then brings up to date with Run. No tables exist at the start. The handle is
// declared after the database, so it is released first.
class ExistingDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = orm::Open(db_.dsn());
    ASSERT_TRUE(h);
    handle_ = *h;
  }
  orm::DB Db() { return orm::DB(handle_); }
  void Exec(const std::string& sql) { ASSERT_TRUE(Db().Exec(sql)) << sql; }
  // Calls Apply on this database and returns the lines it reported, also when it failed. Without a
  // result pointer a failure fails the test; with one, the caller gets the outcome and judges it,
  // as the tests that expect leftover differences do.
  std::vector<std::string> Run(bool dry_run, Result<void>* result = nullptr) {
    std::vector<std::string> said;
    auto r = Apply(Targets(Env({{"MYSQL_DSN", db_.dsn()}})), [&](const std::string& l) { said.push_back(l); },
                   ApplyOptions{dry_run});
    if (result) *result = r;
    else EXPECT_TRUE(r) << r.error().message;
    return said;
  }
  // Looks for the part inside a line, so a check can name just the start of a long statement.
  static bool Said(const std::vector<std::string>& said, const std::string& part) {
    return std::any_of(said.begin(), said.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  testsupport::TempDatabase db_{"su"};
  orm::HandlePtr handle_;
};

TEST_F(ExistingDatabase, MissingIndexesAreAddedToEveryTableOfTheFamilyAndTheRowsStay) {
  const auto& orders = model::Order::Meta();
  const auto& logins = model::LoginLog::Meta();
  // Both families start with only some of their indexes. Orders keeps two, the login table two and
  // its monthly table one, so each of them needs a different set of additions.
  Exec(OlderLayout(orders, "orders", {"player_id", "relat_id"}));
  Exec(OlderLayout(logins, "login_logs", {"event_id", "user_id"}));
  Exec(OlderLayout(logins, "login_logs_202601", {"event_id"}));
  Exec(OlderLayout(logins, "login_logs_archive", {"event_id"}));  // not of the family: left alone
  Exec("INSERT INTO orders (relat_id, player_id, goods_id, order_sn, money, is_new, status, date, created_at) VALUES "
       "(1, 1, 1, 'a', 6.00, 1, 1, '2026-01-02', '2026-01-02 10:00:00'), (2, 2, 1, 'b', 3.00, 0, 0, '2026-01-03', NOW())");
  Exec("INSERT INTO login_logs_202601 (user_id, event_id, user_created_at, event_at, cost_time) VALUES (5, 1, 1, 1, 0)");

  auto dry = Run(true);
  EXPECT_TRUE(Said(dry, "ALTER TABLE `login_logs_202601` ADD INDEX")) << testing::PrintToString(dry);
  EXPECT_TRUE(Said(dry, "CREATE TABLE `player_channel`"));
  EXPECT_EQ(IndexesOf(Db(), "orders"), (std::set<std::string>{"player_id", "relat_id"})) << "a dry run changes nothing";
  // Four tables were laid out by hand: orders, login_logs, its monthly table and the archive.
  // Still four means that the dry run created none of those it announced, such as player_channel.
  EXPECT_EQ(CountOf(Db(), "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"), 4);

  auto said = Run(false);
  for (const char* table : {"orders", "login_logs_202601"}) {
    auto alter = std::find_if(said.begin(), said.end(), [&](const std::string& l) {
      return l.find(std::string("ALTER TABLE `") + table + "`") != std::string::npos;
    });
    ASSERT_NE(alter, said.end()) << table;
    // With these clauses MySQL refuses the statement if it can't build the index in place with
    // reads and writes going on, rather than quietly copying or locking a large live table.
    EXPECT_TRUE(alter->ends_with(", ALGORITHM=INPLACE, LOCK=NONE")) << *alter;
  }
  // Equality of the whole sets shows more than that the missing indexes came: no index was added
  // beyond the declared ones, and those kept from before were not doubled.
  EXPECT_EQ(IndexesOf(Db(), "orders"), DeclaredIndexes(orders));
  EXPECT_EQ(IndexesOf(Db(), "login_logs"), DeclaredIndexes(logins));
  EXPECT_EQ(IndexesOf(Db(), "login_logs_202601"), DeclaredIndexes(logins));
  EXPECT_EQ(IndexesOf(Db(), "login_logs_archive"), (std::set<std::string>{"event_id"}));
  EXPECT_EQ(IndexesOf(Db(), "player_channel"), DeclaredIndexes(model::PlayerChannel::Meta()));
  // Both orders and the login record were written before the run. The second check also reads
  // values back, so the rows are not only counted but unchanged in status, money and order number.
  EXPECT_EQ(CountOf(Db(), "SELECT COUNT(*) FROM orders"), 2);
  EXPECT_EQ(CountOf(Db(), "SELECT COUNT(*) FROM orders WHERE status = 1 AND money = 6.00 AND order_sn = 'a'"), 1);
  EXPECT_EQ(CountOf(Db(), "SELECT COUNT(*) FROM login_logs_202601 WHERE user_id = 5"), 1);

  // One target that needs nothing gives exactly one line. A change reported again here would mean
  // that Apply doesn't recognise its own work.
  auto again = Run(false);
  ASSERT_EQ(again.size(), 1u) << testing::PrintToString(again);
  EXPECT_TRUE(again[0].ends_with(" is up to date")) << again[0];
}

// A per-chapter table as the back end created it before it had the covering index.
constexpr const char* kOlderChapterTable = R"(CREATE TABLE chapter_logs_8 (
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
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='关卡信息埋点日志')";

TEST_F(ExistingDatabase, PerChapterTablesAreJudgedByTheGameLayoutAndGetItsMissingIndexes) {
  // The declared back-end tables come first, so that the two chapter tables are the only place
  // where something may be missing.
  for (const std::string& ddl : SchemaFor(query::kBackend)) Exec(ddl);
  // Table 7 gets the current layout and table 8 the older one below. Only table 8 lacks the
  // covering index, so only it should be altered.
  Exec(model::ChapterLogTableSql("chapter_logs_7"));
  Exec(kOlderChapterTable);
  Exec("INSERT INTO chapter_logs_8 (user_id, event_id, chapter_id, room_id, user_created_at, event_at, event_at_ns) "
       "VALUES (1, 6, 8, 0, 1, 2, 3)");

  auto said = Run(false);
  EXPECT_TRUE(Said(said, "ALTER TABLE `chapter_logs_8` ADD INDEX `event_event_at_chapter_diff_user_idx`"))
      << testing::PrintToString(said);
  // A table that already matches is not mentioned at all. Its presence in the lines would mean it
  // was judged by another layout than the one it was created from.
  EXPECT_FALSE(Said(said, "`chapter_logs_7`")) << testing::PrintToString(said);
  for (const char* table : {"chapter_logs_7", "chapter_logs_8"})
    EXPECT_EQ(IndexesOf(Db(), table), DeclaredIndexes(model::ChapterLogTableMeta())) << table;
  // The row put into the older table is still there after the index was added.
  EXPECT_EQ(CountOf(Db(), "SELECT COUNT(*) FROM chapter_logs_8"), 1);
  auto again = Run(false);
  ASSERT_EQ(again.size(), 1u) << testing::PrintToString(again);
  EXPECT_TRUE(again[0].ends_with(" is up to date")) << again[0];
}

// changed_player as the game lays it out: two index names begin with a blank.
constexpr const char* kGameChangedPlayer = R"(CREATE TABLE changed_player (
  `id` bigint(20) NOT NULL AUTO_INCREMENT,
  `playerid` bigint(20) NOT NULL,
  `server_id` int(11) NOT NULL DEFAULT 1,
  `expend_coin` bigint(20) NOT NULL,
  `expend_diamond` bigint(20) NOT NULL,
  `last_cid` bigint(20) NOT NULL,
  `created_at` datetime NOT NULL,
  `updated_at` datetime NOT NULL,
  PRIMARY KEY (`id`),
  KEY `playerid` (`playerid`),
  KEY `server_id` (`server_id`),
  KEY ` expend_coin` (`expend_coin`),
  KEY ` expend_diamond` (`expend_diamond`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4)";

TEST_F(ExistingDatabase, AnIndexOfTheDeclaredColumnsCountsUnderAnyNameButAHintedOneNeedsItsName) {
  for (const std::string& ddl : SchemaFor(query::kBackend)) Exec(ddl);
  Exec("DROP TABLE changed_player");
  // This layout has the declared columns of both spending indexes, but under names with a leading
  // blank. A comparison by name alone would add them a second time.
  Exec(kGameChangedPlayer);
  // The treasure report's hint names `date`: an index of its columns under another name is not it.
  Exec("ALTER TABLE report_day_treasure DROP INDEX `date`, ADD INDEX treasure_days (`date`, channel_id)");
  // Another uniqueness or column order is another index.
  Exec("ALTER TABLE player_channel DROP INDEX " + model::PlayerChannel::Meta().indexes.at(0).name);
  std::string other_kind = "ALTER TABLE player_channel ADD ";
  // Builds an index that matches the declared one in columns and order and differs only in
  // uniqueness: a plain index where a unique one is declared, a unique one where a plain one is
  // declared.
  const orm::IndexMeta& channel_index = model::PlayerChannel::Meta().indexes.at(0);
  other_kind += channel_index.unique ? "INDEX" : "UNIQUE INDEX";
  other_kind += " look_alike (";
  // The index holds positions in the table's column list, not names, so each position is looked up
  // to get the name. The first column opens without a comma.
  for (std::size_t i = 0; i < channel_index.columns.size(); ++i)
    other_kind += (i ? ", `" : "`") + model::PlayerChannel::Meta().columns[channel_index.columns[i]].name + "`";
  Exec(other_kind + ")");

  auto said = Run(false);
  // The indexes named with a blank already cover these columns, so no statement may add them under
  // the declared names.
  EXPECT_FALSE(Said(said, "ADD INDEX `expend_coin`")) << testing::PrintToString(said);
  EXPECT_FALSE(Said(said, "ADD INDEX `expend_diamond`")) << testing::PrintToString(said);
  EXPECT_TRUE(Said(said, "ALTER TABLE `changed_player` ADD INDEX `player_spending`")) << testing::PrintToString(said);
  // treasure_days covers the same columns as the missing index, yet `date` is added: a query hint
  // finds an index by its name only.
  EXPECT_TRUE(Said(said, "ALTER TABLE `report_day_treasure` ADD INDEX `date`")) << testing::PrintToString(said);
  EXPECT_TRUE(Said(said, "ALTER TABLE `player_channel` ADD")) << testing::PrintToString(said);
  // The odd names stay as they are, without renaming or dropping, and player_spending is the
  // single addition. The blanks are part of the expected names.
  EXPECT_EQ(IndexesOf(Db(), "changed_player"),
            (std::set<std::string>{" expend_coin", " expend_diamond", "playerid", "player_spending", "server_id"}));
  auto again = Run(false);
  ASSERT_EQ(again.size(), 1u) << testing::PrintToString(again);
  EXPECT_TRUE(again[0].ends_with(" is up to date")) << again[0];
}

TEST_F(ExistingDatabase, AChangedColumnIsListedAndLeftWhileTheOtherChangesAreMade) {
  // Starts from the complete layout and then spoils chosen parts. Some can be mended by adding
  // something, such as the dropped player_channel table and the paid_days index; the others must
  // only be reported.
  for (const std::string& ddl : SchemaFor(query::kBackend)) Exec(ddl);
  Exec("DROP TABLE player_channel");
  Exec("ALTER TABLE orders DROP INDEX paid_days, MODIFY money decimal(12,2) NULL");
  Exec("CREATE TABLE login_logs_202601 LIKE login_logs");
  Exec("ALTER TABLE login_logs_202601 ALTER COLUMN channel_id SET DEFAULT 'x'");
  Exec("ALTER TABLE login_logs_202601 MODIFY user_id bigint(20) NOT NULL");
  Exec("ALTER TABLE chapter_logs DROP INDEX " + model::ChapterLog::Meta().indexes.at(0).name);
  // The name is the declared one but the columns are not. Adding the declared index would clash
  // with it, so this counts as a difference and is left.
  Exec("ALTER TABLE chapter_logs ADD INDEX " + model::ChapterLog::Meta().indexes.at(0).name + " (id)");
  // Longer than declared is never narrowed; shorter but also nullable is no widening.
  Exec("ALTER TABLE redeem_code MODIFY name varchar(255) NOT NULL, MODIFY sn varchar(16) NULL");

  // The six are orders.money, channel_id and user_id of login_logs_202601, the chapter_logs index,
  // and name and sn of redeem_code. A column counts once even if it differs twice, as money does
  // in type and in NULL.
  const std::string left = "6 difference(s) from the declarations left as they are";
  Result<void> dry_result;
  auto dry = Run(true, &dry_result);
  // Leftover differences make the run fail even when it is dry, so a caller who looks only at the
  // result still learns of them.
  ASSERT_FALSE(dry_result);
  EXPECT_EQ(dry_result.error().message, left + "; nothing changed (dry run)");
  EXPECT_TRUE(Said(dry, "ALTER TABLE `orders` ADD INDEX `paid_days`")) << testing::PrintToString(dry);
  EXPECT_FALSE(IndexesOf(Db(), "orders").contains("paid_days"));

  Result<void> r;
  auto said = Run(false, &r);
  ASSERT_FALSE(r);
  // The same six differences, but the ending now says that the rest was carried out: an error here
  // doesn't mean that nothing changed.
  EXPECT_EQ(r.error().message, left + "; the other changes were made");
  EXPECT_TRUE(Said(said, "orders.money: type decimal(12,2), declared decimal(10,2); NULL allowed, declared NOT NULL"))
      << testing::PrintToString(said);
  EXPECT_TRUE(Said(said, "login_logs_202601.channel_id: default 'x', declared '0'"));
  EXPECT_TRUE(Said(said, "login_logs_202601.user_id: type bigint(20), declared bigint(20) unsigned"));
  EXPECT_TRUE(Said(said, "chapter_logs: index " + model::ChapterLog::Meta().indexes.at(0).name + " is (id)"));
  EXPECT_TRUE(Said(said, "redeem_code.name: type varchar(255), declared varchar(128)"));
  EXPECT_TRUE(Said(said, "redeem_code.sn: type varchar(16), declared varchar(32); NULL allowed, declared NOT NULL"));
  // Reported differences must not turn into statements: no column is altered in this test, neither
  // narrowed nor changed in its NULL setting.
  EXPECT_FALSE(Said(said, "MODIFY")) << testing::PrintToString(said);
  // The safe changes elsewhere are made all the same.
  EXPECT_TRUE(IndexesOf(Db(), "orders").contains("paid_days"));
  EXPECT_EQ(IndexesOf(Db(), "player_channel"), DeclaredIndexes(model::PlayerChannel::Meta()));
  // Reads the column back from the server: money still has 12 digits, so the wider type was really
  // kept and not just reported.
  EXPECT_EQ(CountOf(Db(), "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                          "AND TABLE_NAME = 'orders' AND COLUMN_NAME = 'money' AND NUMERIC_PRECISION = 12"),
            1);
  EXPECT_EQ(CountOf(Db(), "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                          "AND TABLE_NAME = 'redeem_code' AND COLUMN_NAME = 'name' AND CHARACTER_MAXIMUM_LENGTH = 255"),
            1);

  // Only the differences are left: said again, nothing more to make.
  Result<void> again_result;
  // The differences give the same error as before, while the lines show no ALTER TABLE and a count
  // of 0. The failure is lasting, but the run repeats no work.
  auto again = Run(false, &again_result);
  ASSERT_FALSE(again_result);
  EXPECT_EQ(again_result.error().message, left + "; the other changes were made");
  EXPECT_FALSE(Said(again, "ALTER TABLE")) << testing::PrintToString(again);
  EXPECT_TRUE(Said(again, ": 0 change(s) made")) << testing::PrintToString(again);
}

// Gives type, collation, nullability and comment as one text, such as "varchar(32) utf8mb4_bin
// NO". CONCAT_WS skips NULL, so a column without a collation leaves no gap, and NULLIF turns an
// empty comment into NULL to avoid a trailing blank. A column that isn't found gives an empty
// string.
std::string ColumnOf(const orm::DB& db, const std::string& table, const std::string& column) {
  std::vector<std::string> rows;
  (void)db.Raw("SELECT CONCAT_WS(' ', COLUMN_TYPE, COLLATION_NAME, IS_NULLABLE, NULLIF(COLUMN_COMMENT, '')) FROM "
               "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND COLUMN_NAME = ?",
               table, column)
      .Scan(rows);
  return rows.empty() ? "" : rows[0];
}

// A database laid out before the open ids were widened, and missing an index elsewhere: apply
// widens the columns, keeping their rows, collation and comment, and adds the index.
TEST_F(ExistingDatabase, VarcharColumnsDeclaredLongerAreWidenedAndTheMissingIndexAdded) {
  for (const std::string& ddl : SchemaFor(query::kBackend)) Exec(ddl);
  // In utf8mb4, 32 characters take up to 128 bytes and 128 take up to 512. The length prefix thus
  // grows from one byte to two, which InnoDB can't do in place. The binary collation differs from
  // the table's own and has to survive.
  Exec("ALTER TABLE redeem_peripherals_received MODIFY openid varchar(32) COLLATE utf8mb4_bin NOT NULL");
  // Within a one-byte length prefix (64 to 128 bytes): in place.
  Exec("ALTER TABLE redeem_code MODIFY cdk varchar(16) COMMENT 'kept'");
  Exec("ALTER TABLE orders DROP INDEX paid_days");
  // The operation records' client address, from before it held an IPv6 text.
  Exec("ALTER TABLE admin_logs MODIFY access_ip varchar(20) NOT NULL");
  // Fills the old column to its last character, so the row would show any loss of length on the
  // way.
  const std::string open_id(32, 'o');
  Exec("INSERT INTO redeem_peripherals_received (sn, cid, openid, created_at) VALUES ('s', 1, '" + open_id + "', 1)");

  auto dry = Run(true);
  EXPECT_TRUE(Said(dry, "MODIFY `openid` varchar(128)")) << testing::PrintToString(dry);
  // The dry run announced the change above, but the server still reports the old length.
  EXPECT_EQ(ColumnOf(Db(), "redeem_peripherals_received", "openid"), "varchar(32) utf8mb4_bin NO");

  auto said = Run(false);
  // Returns the first line holding the part, or an empty string, so that a missing message shows
  // up as a failed check instead of reading past the end.
  const auto line = [&](const std::string& part) {
    auto it = std::find_if(said.begin(), said.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    return it == said.end() ? std::string() : *it;
  };
  const std::string openid = line("ALTER TABLE `redeem_peripherals_received` MODIFY `openid`");
  // MODIFY states a column anew, and what it leaves out falls back to defaults. The statement must
  // therefore repeat the column's own collation and NOT NULL along with the new length.
  EXPECT_NE(openid.find("varchar(128) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL"), std::string::npos) << openid;
  EXPECT_NE(openid.find("instant where the server takes ALGORITHM=INSTANT, else it copies the table"),
            std::string::npos) << openid;
  // The server says which it was: this one widens a varchar past 255 bytes in its metadata alone.
  EXPECT_FALSE(line("done instantly (ALGORITHM=INSTANT)").empty() && line("not instant on this server").empty())
      << testing::PrintToString(said);
  const std::string cdk = line("ALTER TABLE `redeem_code` MODIFY `cdk`");
  // Here 32 characters take at most 128 bytes, so the prefix stays one byte and the in-place form
  // is demanded. The comment is repeated because MODIFY would otherwise drop it.
  EXPECT_TRUE(cdk.ends_with("COMMENT 'kept', ALGORITHM=INPLACE, LOCK=NONE")) << cdk;
  EXPECT_FALSE(line("ALTER TABLE `orders` ADD INDEX `paid_days`").empty()) << testing::PrintToString(said);

  EXPECT_EQ(ColumnOf(Db(), "redeem_peripherals_received", "openid"), "varchar(128) utf8mb4_bin NO");
  EXPECT_EQ(ColumnOf(Db(), "redeem_code", "cdk"), "varchar(32) utf8mb4_general_ci YES kept");
  // Twelve characters are "varchar(64)" and the blank after it: only the new length matters, not
  // the collation that follows.
  EXPECT_EQ(ColumnOf(Db(), "admin_logs", "access_ip").substr(0, 12), "varchar(64) ");
  EXPECT_TRUE(IndexesOf(Db(), "orders").contains("paid_days"));
  EXPECT_EQ(IndexesOf(Db(), "redeem_peripherals_received"), DeclaredIndexes(model::RedeemPeripheralsReceived::Meta()));
  EXPECT_EQ(CountOf(Db(), "SELECT COUNT(*) FROM redeem_peripherals_received WHERE openid = '" + open_id + "'"), 1);
  // An open id of 128 characters fills the new length exactly and has to be accepted.
  Exec("INSERT INTO redeem_peripherals_received (sn, cid, openid, created_at) VALUES ('s', 2, '" +
       std::string(128, 'p') + "', 1)");

  auto again = Run(false);
  ASSERT_EQ(again.size(), 1u) << testing::PrintToString(again);
  EXPECT_TRUE(again[0].ends_with(" is up to date")) << again[0];
}

TEST(ColumnCompare, DisplayWidthsAndAliasesAreOneTypeLengthAndSignednessAreNot) {
  // Reported forms of both servers: MySQL 8 drops integer display widths.
  struct {
    // Each pair goes through NormalColumnType on both sides and the results are compared. The
    // integer width is only for display, so int(11) equals int, while unsigned, varchar length and
    // decimal digits change what fits and must stay apart. MariaDB reports json as longtext, hence
    // that pair.
    const char* declared;
    const char* reported;
    bool same;
  } types[] = {{"int(11)", "int", true},
               {"int(10) unsigned", "int(11) unsigned", true},
               {"bigint(20) unsigned", "bigint unsigned", true},
               {"json", "longtext", true},
               {"decimal(10,2)", "DECIMAL(10, 2)", true},
               {"datetime", "datetime(0)", true},
               {"int(11)", "int(11) unsigned", false},
               {"varchar(128)", "varchar(255)", false},
               {"decimal(10,2)", "decimal(12,2)", false},
               {"datetime(3)", "datetime", false},
               {"int(11)", "bigint(20)", false},
               {"text", "mediumtext", false}};
  for (const auto& t : types)
    EXPECT_EQ(NormalColumnType(t.declared) == NormalColumnType(t.reported), t.same) << t.declared << " " << t.reported;

  using D = std::optional<std::string>;
  struct {
    // The type decides how two defaults compare: 0 and 0.00 are one decimal, but '1' and '1.0' are
    // two different strings. No default equals a reported NULL, and quoting or escaping doesn't
    // count, so 'it''s' matches the form with a backslash.
    D declared, reported;
    const char* type;
    bool same;
  } defaults[] = {{"0", "0.00", "decimal(10,2)", true},
                  {"'0'", "0", "varchar(128)", true},  // MySQL 8 reports literals unquoted
                  {"'0'", "'0'", "varchar(128)", true},
                  {"'it''s'", "'it\\'s'", "varchar(16)", true},
                  {std::nullopt, "NULL", "int(11)", true},
                  {"CURRENT_TIMESTAMP", "current_timestamp()", "datetime", true},
                  {"'0'", "'1'", "varchar(128)", false},
                  {"'0'", std::nullopt, "varchar(128)", false},
                  {"1", "2", "int(11)", false},
                  {"'1'", "'1.0'", "varchar(8)", false}};
  for (const auto& d : defaults)
    EXPECT_EQ(SameDefault(d.declared, d.reported, d.type), d.same)
        << d.declared.value_or("none") << " " << d.reported.value_or("none");
}

TEST(Apply, AnUnreachableServerNamesTheKeyWithTheDsnMasked) {
  // Port 1 on the local host has no MySQL server, so the connection fails. The message has to name
  // the setting to look at and still hide the password in its value.
  auto r = Apply(Targets(Env({{"MYSQL_DSN", "u:topsecret@tcp(127.0.0.1:1)/x"}})), [](const std::string&) {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("MYSQL_DSN"), std::string::npos);
  EXPECT_EQ(r.error().message.find("topsecret"), std::string::npos);
}

// The tool itself: settings from ".env", the environment winning over it. The child starts from an
// empty environment, so that the caller's own settings (an ADMIN_MYSQL_DSN) don't decide it.
TEST(SchemaTool, AppliesTheDotenvDatabases) {
  // The tool is expected in the same directory as the main program; where it wasn't built, the
  // test is skipped rather than failed.
  std::string tool = (std::filesystem::path(PLINDOR_BIN).parent_path() / "plindor-schema").string();
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "plindor-schema is not built";
  testsupport::TempDatabase from_env("se");
  std::string from_file = testsupport::UniqueName("sd");
  auto dir = std::filesystem::temp_directory_path() / testsupport::UniqueName("schema");
  std::filesystem::create_directories(dir);
  // The stream is a temporary that is closed at the end of this statement, so the file is complete
  // before the child reads it. MYSQL_DSN is set here to a database that must lose against the
  // environment; ADMIN_MYSQL_DSN comes from the file alone.
  std::ofstream(dir / ".env") << "MYSQL_DSN=" << testsupport::MysqlDsn("not_this_one") << "\n"
                              << "ADMIN_MYSQL_DSN=" << testsupport::MysqlDsn(from_file) << "\n";
  testsupport::ProcessOptions opts;
  opts.args = {"apply"};
  opts.cwd = dir.string();
  opts.env = {{"MYSQL_DSN", from_env.dsn()}};
  opts.clean_env = true;
  {
    // A copy, so that the arguments of the real run below stay plain "apply".
    testsupport::ProcessOptions dry = opts;
    dry.args = {"apply", "--dry-run"};
    testsupport::Process p(tool, dry);
    auto status = p.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << p.Output();
    EXPECT_NE(p.Output().find("CREATE TABLE `admin_users`"), std::string::npos) << p.Output();
    // The first database exists and is empty, the second was never created; both count 0, so this
    // shows that no tables were made in either.
    EXPECT_EQ(TablesIn(from_env.name()), 0) << "a dry run only prints";
    EXPECT_EQ(TablesIn(from_file), 0);
  }
  testsupport::Process p(tool, opts);
  auto status = p.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << p.Output();
  EXPECT_GT(TablesIn(from_env.name()), 0) << p.Output();
  EXPECT_EQ(TablesIn(from_file), 3);  // admin_role, admin_sessions and admin_users
  // A table in this database would mean that the file had won over the environment for MYSQL_DSN.
  EXPECT_EQ(TablesIn("not_this_one"), 0);
  // The tool created this database from the file's setting, so it is dropped by name; from_env
  // belongs to its TempDatabase.
  testsupport::MysqlExec("DROP DATABASE IF EXISTS `" + from_file + "`");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace plindor::schema
