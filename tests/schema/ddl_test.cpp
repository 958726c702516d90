// Every declared table, created from its declaration, as the server describes it.
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/admin_menu.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/model/player_material.hpp"
#include "plindor/schema/model/user_account.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/services.hpp"

#include <boost/describe/class.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace plindor::query {
namespace {

struct Column {
  std::string name, type, nullable, default_value, extra, comment;
};
BOOST_DESCRIBE_STRUCT(Column, (), (name, type, nullable, default_value, extra, comment))
struct KeyPart {
  std::string index_name;
  std::int64_t seq = 0;
  std::string column_name;
  std::int64_t non_unique = 0;
  std::int64_t sub_part = 0;  // 0: the whole value
};
BOOST_DESCRIBE_STRUCT(KeyPart, (), (index_name, seq, column_name, non_unique, sub_part))

// How the server spells a declared type.
std::string ServerType(std::string t) {
  if (t.rfind("enum(", 0) == 0) return t;  // the values keep their case
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, std::string> spelled = {
      {"int", "int(11)"},       {"int unsigned", "int(10) unsigned"}, {"bigint", "bigint(20)"},
      {"bigint unsigned", "bigint(20) unsigned"}, {"smallint", "smallint(6)"}, {"tinyint", "tinyint(4)"},
      {"json", "longtext"},     {"boolean", "tinyint(1)"},
  };
  auto it = spelled.find(t);
  return it == spelled.end() ? t : it->second;
}

std::string ServerDefault(const orm::ColumnMeta& c) {
  if (!c.default_text) return c.not_null || c.primary_key ? "" : "NULL";
  bool text = c.sql_type.find("char") != std::string::npos || c.sql_type.find("text") != std::string::npos ||
              c.sql_type.rfind("enum(", 0) == 0;
  return text ? "'" + *c.default_text + "'" : *c.default_text;
}

TEST(Declarations, MatchWhatTheServerCreates) {
  testsupport::TempDatabase db("ddl");
  auto h = orm::Open(db.dsn());
  ASSERT_TRUE(h) << h.error().message;
  orm::DB conn(*h);
  ASSERT_FALSE(Tables().empty());
  for (const TableInfo& info : Tables()) {
    const orm::TableMeta& meta = info.meta();
    SCOPED_TRACE(meta.table);
    auto created = conn.Exec(orm::CreateTableSql(meta));
    ASSERT_TRUE(created) << created.error().message;

    std::vector<Column> columns;
    ASSERT_TRUE(conn.Raw("SELECT COLUMN_NAME AS name, COLUMN_TYPE AS type, IS_NULLABLE AS nullable, "
                         "IFNULL(COLUMN_DEFAULT, '') AS default_value, EXTRA AS extra, COLUMN_COMMENT AS comment "
                         "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? "
                         "ORDER BY ORDINAL_POSITION",
                         meta.table)
                    .Scan(columns));
    // The record's columns, then those with only a typed descriptor.
    std::vector<const orm::ColumnMeta*> declared_columns;
    for (const auto& c : meta.columns) declared_columns.push_back(&c);
    for (const auto& c : meta.extra_columns) declared_columns.push_back(&c);
    ASSERT_EQ(columns.size(), declared_columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const orm::ColumnMeta& want = *declared_columns[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(columns[i].name, want.name);
      EXPECT_EQ(columns[i].type, ServerType(want.sql_type));
      EXPECT_EQ(columns[i].nullable, want.not_null || want.primary_key ? "NO" : "YES");
      EXPECT_EQ(columns[i].default_value, ServerDefault(want));
      EXPECT_EQ(columns[i].extra.find("auto_increment") != std::string::npos, want.auto_increment);
      EXPECT_EQ(columns[i].comment, want.comment);
    }

    std::vector<KeyPart> keys;
    ASSERT_TRUE(conn.Raw("SELECT INDEX_NAME AS index_name, SEQ_IN_INDEX AS seq, COLUMN_NAME AS column_name, "
                         "NON_UNIQUE AS non_unique, IFNULL(SUB_PART, 0) AS sub_part FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                         "AND TABLE_NAME = ? ORDER BY INDEX_NAME, SEQ_IN_INDEX",
                         meta.table)
                    .Scan(keys));
    // A key column as "name" or "name(prefix)": a server that cut a key short shows here too.
    std::map<std::string, std::pair<bool, std::vector<std::string>>> server, declared;
    for (const KeyPart& k : keys) {
      server[k.index_name].first = k.non_unique == 0;
      server[k.index_name].second.push_back(k.column_name +
                                            (k.sub_part ? "(" + std::to_string(k.sub_part) + ")" : ""));
    }
    for (std::size_t p : meta.primary) {
      declared["PRIMARY"].first = true;
      declared["PRIMARY"].second.push_back(meta.columns[p].name);
    }
    for (const orm::IndexMeta& idx : meta.indexes) {
      declared[idx.name].first = idx.unique;
      for (std::size_t i = 0; i < idx.columns.size(); ++i)
        declared[idx.name].second.push_back(meta.columns[idx.columns[i]].name +
                                            (idx.lengths[i] ? "(" + std::to_string(idx.lengths[i]) + ")" : ""));
    }
    EXPECT_EQ(server, declared);
  }
}

TEST(Declarations, EveryRootFieldIsBoundToTheHandle) {
  auto q = Use(orm::DB().Retarget(""));
  EXPECT_EQ(q.AdminUser().TableName(), "admin_users");
  EXPECT_EQ(q.PlayerMaterial().PayCount.Sql(), "`player_material`.`payCount`");
  EXPECT_EQ(q.AdminMenu().GetFieldByName("local_show")->Sql(), "`admin_menu`.`local_show`");
  EXPECT_EQ(model::PlayerMaterial::Meta().columns.size(), 20u);
  EXPECT_EQ(model::UserAccount::Meta().columns.size(), 26u);
  EXPECT_EQ(model::AdminMenu::Meta().columns.size(), 17u);
}

// Column counts of the tables as their owners lay them out, so a column left out of a declaration
// shows here rather than in a report.
TEST(Declarations, OperationalTablesHaveEveryColumn) {
  const std::map<std::string, std::size_t> want = {
      {"bosswar", 16}, {"climbfloor", 5}, {"curiomake", 13}, {"grandmaster", 11}, {"idiommatch", 7},
      {"chapter", 13}, {"gem_stat", 14}, {"gem_player", 12}, {"grandmaster_match", 4},
      {"game_data_alarm", 8}, {"game_character_data_anomaly", 9},
      {"advertisement_space", 5}, {"buy_stamina", 4}, {"chat", 4}, {"client_data", 6}, {"event_config", 5},
      {"globalletter", 9}, {"lady38rank2", 3},
      {"orders", 18}, {"orders_settle", 12}, {"orders_reg_stat", 20},
      {"cache", 5}, {"player_cache", 8}, {"player_channel", 3}, {"player_battle_dps", 4},
      {"config", 13}, {"menu", 27},
      {"player_day_tasks", 8}, {"player_divination", 3}, {"player_dps", 3}, {"player_letter", 12},
      {"player_logins", 3}, {"player_mailbox", 3}, {"player_patrol", 9}, {"player_task", 4}, {"processaward", 2},
      {"role", 11}, {"signin", 2}, {"zone_activity", 6},
      {"wxpay_order", 9}, {"wxpay_iosorder", 15}, {"virtualpayorder", 17}, {"wxpay_player", 22},
      {"redeem_code", 14}, {"redeem_peripherals_received", 5}, {"redeem_received", 5},
      {"retrofit_group", 8}, {"retrofit", 10}, {"server_deploy", 18}, {"server_deploy_stat", 10},
  };
  std::map<std::string, std::size_t> declared;
  for (const TableInfo& info : Tables()) declared[info.meta().table] = info.meta().columns.size();
  for (const auto& [table, n] : want) {
    ASSERT_TRUE(declared.contains(table)) << table;
    EXPECT_EQ(declared[table], n) << table;
  }
}

TEST(Declarations, PlayerAttrRecordAndDescriptorsDiffer) {
  const orm::TableMeta& meta = model::PlayerAttr::Meta();
  EXPECT_EQ(meta.columns.size(), 27u);
  EXPECT_EQ(meta.extra_columns.size(), 8u);
  auto q = Use(orm::DB().Retarget(""));
  int named = 0;
  for (const auto& c : meta.columns) named += q.PlayerAttr().GetFieldByName(c.name).has_value();
  for (const auto& c : meta.extra_columns) named += q.PlayerAttr().GetFieldByName(c.name).has_value();
  EXPECT_EQ(named, 23);
  EXPECT_FALSE(q.PlayerAttr().GetFieldByName("line"));
  EXPECT_EQ(q.PlayerAttr().ServerID.Sql(), "`player_attr`.`serverId`");
  EXPECT_EQ(q.PlayerAttr().Playerid.Sql(), "`player_attr`.`playerid`");
}

// A row read into the record carries the fields without descriptors and none of the
// descriptor-only columns.
TEST(Declarations, PlayerAttrRowsFillEveryRecordField) {
  testsupport::TempDatabase db("attr");
  auto h = orm::Open(db.dsn());
  ASSERT_TRUE(h) << h.error().message;
  orm::DB conn(*h);
  ASSERT_TRUE(conn.Exec(orm::CreateTableSql(model::PlayerAttr::Meta())));
  ASSERT_TRUE(conn.Exec("INSERT INTO player_attr (playerid, accId, line, treasures, serverId, stamina, nickName) "
                        "VALUES (42, 7, 3, '[1]', 9, 55, 'neo')"));
  auto t = Use(*h).PlayerAttr();
  auto rows = t.Where(t.Playerid.Eq(42)).Find();
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Line, 3);
  EXPECT_EQ((*rows)[0].Treasures, "[1]");
  EXPECT_EQ((*rows)[0].AccID, 7);
  boost::json::object json = orm::ToJson((*rows)[0]).as_object();
  EXPECT_TRUE(json.contains("line"));
  EXPECT_FALSE(json.contains("serverId"));
  EXPECT_FALSE(json.contains("stamina"));
  EXPECT_EQ(json.size(), 27u);
}

}  // namespace
}  // namespace plindor::query
