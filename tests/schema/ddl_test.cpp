// Every declared table, created from its declaration, as the server describes it.
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/admin_menu.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/model/player_material.hpp"
#include "plindor/schema/model/user_account.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/schema/layout.hpp"
#include "tests/support/services.hpp"

#include <boost/describe/class.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace plindor::query {
namespace {

// Checks table declarations against a real server and against hand-written layouts. The first test
// creates each declared table in a temporary database, reads the columns and indexes back from
// information_schema, and compares them with the metadata the CREATE statement was built from,
// after translating declared types and defaults into the server's spelling. Further tests hold
// declarations against the literal column lists kept here, so a change to a declaration needs the
// same change in its list. The remaining ones look at the generated query fields, above all for
// player_attr, whose record and typed descriptors cover different columns.
struct Column {
  std::string name, type, nullable, default_value, extra, comment;
};
// Describes the members by name for reflection. The column query in the first test aliases its
// results to these same names, so a member, its entry here and its alias have to be renamed
// together.
BOOST_DESCRIBE_STRUCT(Column, (), (name, type, nullable, default_value, extra, comment))
struct KeyPart {
  // One row per column of an index, so an index over two columns arrives as two rows sharing this
  // name.
  std::string index_name;
  // Position within the index, counted from 1. The comparison never reads it; the query's ORDER BY
  // is what puts the parts in sequence.
  std::int64_t seq = 0;
  std::string column_name;
  // 0 marks a unique index and 1 one that admits duplicates, the reverse of IndexMeta's unique
  // flag, hence the == 0 test where the rows are grouped.
  std::int64_t non_unique = 0;
  std::int64_t sub_part = 0;  // 0: the whole value
};
// As with Column, these names match the aliases of the index query. sub_part is selected through
// IFNULL, so the integer member gets 0 instead of a NULL.
BOOST_DESCRIBE_STRUCT(KeyPart, (), (index_name, seq, column_name, non_unique, sub_part))

// How the server spells a declared type.
std::string ServerType(std::string t) {
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  // It has to run before the lowering below: enum('LOGIN','ADV') would otherwise turn into
  // enum('login','adv') and no longer equal what the server reports.
  if (t.rfind("enum(", 0) == 0) return t;  // the values keep their case
  // Lets a declaration be written in either case, since the server reports lower case and the map
  // keys are lower case. The lambda takes unsigned char because std::tolower is undefined for
  // negative values other than EOF.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  // Types declared without a display width, with the one the server adds. The width is that of the
  // longest value: -2147483648 takes 11 characters, so int becomes int(11), while 4294967295 takes
  // 10, so int unsigned becomes int(10) unsigned. json and boolean are aliases in MariaDB and come
  // back as the type that stores them.
  static const std::map<std::string, std::string> spelled = {
      {"int", "int(11)"},       {"int unsigned", "int(10) unsigned"}, {"bigint", "bigint(20)"},
      {"bigint unsigned", "bigint(20) unsigned"}, {"smallint", "smallint(6)"}, {"tinyint", "tinyint(4)"},
      {"json", "longtext"},     {"boolean", "tinyint(1)"},
  };
  // The whole string has to match a key. INT UNSIGNED is lowered and found as int(10) unsigned,
  // while VARCHAR(32) or decimal(10,2) already carries its size, is not found, and passes through
  // in lower case.
  auto it = spelled.find(t);
  return it == spelled.end() ? t : it->second;
}

// Gives the text expected in the default_value column of the query below, where IFNULL has already
// turned a missing default into an empty string. It works from the declared type, not from the
// result of ServerType.
std::string ServerDefault(const orm::ColumnMeta& c) {
  // Without a declared default there are two outcomes. A nullable column is reported with the word
  // NULL as its default, while a NOT NULL or primary key column has none and so reads as empty.
  // The || binds tighter than the ?:, so either flag selects the empty string.
  if (!c.default_text) return c.not_null || c.primary_key ? "" : "NULL";
  // Decides whether the server shows the default in quotes. Searching for char and text anywhere
  // covers varchar, mediumtext and longtext as well; enum needs its own prefix test because its
  // name contains neither.
  bool text = c.sql_type.find("char") != std::string::npos || c.sql_type.find("text") != std::string::npos ||
              c.sql_type.rfind("enum(", 0) == 0;
  // A varchar(128) with default 0 is expected as '0' with its quotes, an int(11) with default 1 as
  // a bare 1.
  return text ? "'" + *c.default_text + "'" : *c.default_text;
}

// A round trip from metadata to CREATE TABLE to the server's catalogue and back. Fatal ASSERTs
// guard the steps later ones depend on and end the test for all remaining tables; the EXPECTs let
// one run report several differing columns.
TEST(Declarations, MatchWhatTheServerCreates) {
  // Declared before the handle and the connection, so it is destroyed after them and outlives
  // everything that uses its dsn.
  testsupport::TempDatabase db("ddl");
  auto h = orm::Open(db.dsn());
  ASSERT_TRUE(h) << h.error().message;
  orm::DB conn(*h);
  // With no registered tables the loop below would run zero times and the test would pass without
  // having checked anything.
  ASSERT_FALSE(Tables().empty());
  for (const TableInfo& info : Tables()) {
    const orm::TableMeta& meta = info.meta();
    // Adds the table name to failures inside this iteration, since the assertions themselves do
    // not say which table they were looking at.
    SCOPED_TRACE(meta.table);
    // Columns and indexes both come from this one statement; nothing else alters the table before
    // it is read back.
    auto created = conn.Exec(orm::CreateTableSql(meta));
    ASSERT_TRUE(created) << created.error().message;

    std::vector<Column> columns;
    // DATABASE() keeps a table of the same name in another schema out of the result. Ordering by
    // ORDINAL_POSITION matters because the rows are compared with the declaration by index, so a
    // column in the wrong place counts as a mismatch.
    ASSERT_TRUE(conn.Raw("SELECT COLUMN_NAME AS name, COLUMN_TYPE AS type, IS_NULLABLE AS nullable, "
                         "IFNULL(COLUMN_DEFAULT, '') AS default_value, EXTRA AS extra, COLUMN_COMMENT AS comment "
                         "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? "
                         "ORDER BY ORDINAL_POSITION",
                         meta.table)
                    .Scan(columns));
    // The record's columns, then those with only a typed descriptor.
    std::vector<const orm::ColumnMeta*> declared_columns;
    // Stores pointers into the metadata instead of copies. The order, record columns first and
    // extra columns after them, is the order in which the created table is expected to hold them.
    for (const auto& c : meta.columns) declared_columns.push_back(&c);
    for (const auto& c : meta.extra_columns) declared_columns.push_back(&c);
    // Fatal because the loop runs to columns.size() and uses the same index on declared_columns;
    // with more server columns than declared ones it would read past the end.
    ASSERT_EQ(columns.size(), declared_columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const orm::ColumnMeta& want = *declared_columns[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(columns[i].name, want.name);
      EXPECT_EQ(columns[i].type, ServerType(want.sql_type));
      // A primary key column is NOT NULL on the server even if the declaration sets only
      // primary_key, so either flag leads to NO.
      EXPECT_EQ(columns[i].nullable, want.not_null || want.primary_key ? "NO" : "YES");
      EXPECT_EQ(columns[i].default_value, ServerDefault(want));
      // Compares two booleans, so it fails both when a declared auto_increment is lost and when
      // the server has one that was not declared. Searching within EXTRA tolerates other
      // attributes listed beside it.
      EXPECT_EQ(columns[i].extra.find("auto_increment") != std::string::npos, want.auto_increment);
      EXPECT_EQ(columns[i].comment, want.comment);
    }

    std::vector<KeyPart> keys;
    // SUB_PART is NULL when the whole column is indexed, and IFNULL maps that to 0. Sorting by
    // index name and then by SEQ_IN_INDEX hands over the parts of each index in key order, which
    // the grouping below keeps by appending.
    ASSERT_TRUE(conn.Raw("SELECT INDEX_NAME AS index_name, SEQ_IN_INDEX AS seq, COLUMN_NAME AS column_name, "
                         "NON_UNIQUE AS non_unique, IFNULL(SUB_PART, 0) AS sub_part FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                         "AND TABLE_NAME = ? ORDER BY INDEX_NAME, SEQ_IN_INDEX",
                         meta.table)
                    .Scan(keys));
    // A key column as "name" or "name(prefix)": a server that cut a key short shows here too.
    std::map<std::string, std::pair<bool, std::vector<std::string>>> server, declared;
    // The first part of an index creates its map entry and later parts append to it. A unique
    // index uq over name cut at 20 characters and then sn becomes uq with true and the list
    // name(20), sn. The uniqueness flag is written again for each part, with the same value.
    for (const KeyPart& k : keys) {
      server[k.index_name].first = k.non_unique == 0;
      server[k.index_name].second.push_back(k.column_name +
                                            (k.sub_part ? "(" + std::to_string(k.sub_part) + ")" : ""));
    }
    // meta.primary holds positions in meta.columns, in key order. The server always names this
    // index PRIMARY and reports it as unique, so the entry is built by hand. A table without a
    // primary key gets no entry here, and the server returns no rows for one either.
    for (std::size_t p : meta.primary) {
      declared["PRIMARY"].first = true;
      declared["PRIMARY"].second.push_back(meta.columns[p].name);
    }
    // Index columns are likewise positions in meta.columns, so they cannot refer to extra_columns.
    // lengths runs parallel to columns and needs an entry for each of them, with 0 meaning no
    // prefix; that way the text matches the form built from sub_part.
    for (const orm::IndexMeta& idx : meta.indexes) {
      declared[idx.name].first = idx.unique;
      for (std::size_t i = 0; i < idx.columns.size(); ++i)
        declared[idx.name].second.push_back(meta.columns[idx.columns[i]].name +
                                            (idx.lengths[i] ? "(" + std::to_string(idx.lengths[i]) + ")" : ""));
    }
    // One comparison covers missing and surplus indexes, names, uniqueness, column order and
    // prefix lengths. The maps sort by index name, so the order in which indexes were declared has
    // no influence.
    EXPECT_EQ(server, declared);
  }
}

// Opens no database and runs no statement: it samples a few generated tables and checks names, SQL
// text and column counts.
TEST(Declarations, EveryRootFieldIsBoundToTheHandle) {
  auto q = Use(orm::DB().Retarget(""));
  EXPECT_EQ(q.AdminUser().TableName(), "admin_users");
  // The member is PayCount but the column is payCount. The SQL must carry the column's own
  // spelling, qualified by its table and with both parts in backticks.
  EXPECT_EQ(q.PlayerMaterial().PayCount.Sql(), "`player_material`.`payCount`");
  // The lookup goes by column name, not by member name, and should yield a field that renders the
  // same way as one reached through its member.
  EXPECT_EQ(q.AdminMenu().GetFieldByName("local_show")->Sql(), "`admin_menu`.`local_show`");
  // The counts take in only the record's columns, not extra_columns. Here 20 is also the length of
  // the player_material list below, so adding a column means changing both places.
  EXPECT_EQ(model::PlayerMaterial::Meta().columns.size(), 20u);
  // 26 matches the user_account_1 list below, which is checked against this same metadata.
  EXPECT_EQ(model::UserAccount::Meta().columns.size(), 26u);
  EXPECT_EQ(model::AdminMenu::Meta().columns.size(), 17u);
}

// The player state, payment, redeem, loadout and deploy tables as their owners lay them out:
// every column in order with its type, nullability and default, and the index names.
const testsupport::TableLayout kOperationalTables[] = {
    {"player_material",
     {"id bigint(20) NOT NULL",
      "playerid bigint(20)",
      "coin bigint(20)",
      "diamond int(11)",
      "payCount int(11)",
      "equipments text",
      "fastEquips text",
      "materials text",
      "roles text",
      "talents text",
      "passRoom text",
      "roleRes text",
      "buffMaterials text",
      "adLimit text",
      "body text",
      "broadTrigger text",
      "treasures text",
      "roleCollocate text",
      "paySwitch int(11)",
      "equipHistory text"},
     {"IDX_player_material_playerid"}},
    {"player_day_tasks",
     {"id bigint(20) NOT NULL",
      "playerid bigint(20)",
      "day varchar(20)",
      "process int(11)",
      "tasks text",
      "awards text",
      "novice text",
      "pass text"},
     {"IDX_player_day_tasks_playerid"}},
    {"player_divination",
     {"playerid bigint(20) NOT NULL",
      "dvnStatis text",
      "dvnBuff text"},
     {}},
    {"player_dps",
     {"id bigint(20) unsigned NOT NULL",
      "playerid bigint(20) NOT NULL",
      "dps int(11)"},
     {"event_id"}},
    {"player_letter",
     {"id bigint(20) NOT NULL",
      "playerId bigint(20)",
      "type int(11)",
      "viewState int(11)",
      "drawState int(11)",
      "title varchar(255)",
      "content varchar(1024)",
      "extra text",
      "extraInfo text",
      "displayTime datetime",
      "create_time datetime",
      "expireTime datetime"},
     {"IDX_player_letter_playerId"}},
    {"player_logins",
     {"id bigint(20) unsigned NOT NULL",
      "playerid bigint(20) NOT NULL",
      "times int(11)"},
     {}},
    {"player_mailbox",
     {"id bigint(20) NOT NULL",
      "playerId bigint(20)",
      "lastGlobalId int(11)"},
     {"IDX_player_mailbox_playerId"}},
    {"player_patrol",
     {"playerid bigint(20) NOT NULL",
      "level int(11)",
      "materials text",
      "equipments text",
      "calcItems text",
      "startTick bigint(20)",
      "timeLen bigint(20)",
      "maxTimeLen bigint(20)",
      "dayCount int(11)"},
     {}},
    {"player_task",
     {"playerid bigint(20) NOT NULL",
      "task text",
      "materials text",
      "funs text"},
     {}},
    {"processaward",
     {"playerid bigint(20) NOT NULL",
      "awards text"},
     {}},
    {"role",
     {"id bigint(20) NOT NULL",
      "name varchar(32) NOT NULL",
      "key varchar(128) NOT NULL",
      "data_scope tinyint(1) DEFAULT 1",
      "menu_check_strictly tinyint(1) DEFAULT 1",
      "dept_check_strictly tinyint(1) DEFAULT 1",
      "remark varchar(255)",
      "sort int(11) NOT NULL",
      "status char(1) NOT NULL DEFAULT 1",
      "created_at datetime",
      "updated_at datetime"},
     {}},
    {"signin",
     {"playerid bigint(20) NOT NULL",
      "sign text"},
     {}},
    {"zone_activity",
     {"playerid bigint(20) NOT NULL",
      "activtiys text",
      "bonusProperties text",
      "endLess text",
      "vipBuff text",
      "boss text"},
     {}},
    {"user_account_1",
     {"id bigint(20) NOT NULL",
      "accId bigint(20)",
      "openid varchar(255)",
      "nickname varchar(255)",
      "avatar varchar(512)",
      "account varchar(255)",
      "password varchar(255)",
      "inviter bigint(20)",
      "createtime bigint(20)",
      "platopenid varchar(255)",
      "channel int(11)",
      "picture int(11)",
      "idcard varchar(255)",
      "name varchar(255)",
      "borntime bigint(20)",
      "gametime bigint(20)",
      "gametimelen int(11)",
      "sessionkey varchar(255)",
      "unionid varchar(255)",
      "server int(11)",
      "summary text",
      "ban int(11)",
      "gdtVid varchar(255)",
      "aId varchar(255)",
      "flag int(11)",
      "adSrc varchar(128)"},
     {"IDX_user_account_1_accId", "IDX_user_account_1_openid"}},
    {"wxpay_order",
     {"id bigint(20) NOT NULL",
      "playerid bigint(20)",
      "platform int(11)",
      "goodsId int(11)",
      "orderId varchar(255)",
      "state int(11)",
      "create_time datetime",
      "method int(11)",
      "price bigint(20)"},
     {"IDX_wxpay_order_playerid"}},
    {"wxpay_iosorder",
     {"id bigint(20) NOT NULL",
      "playerId bigint(20)",
      "goodsID int(11)",
      "openId varchar(255)",
      "outTradeNo varchar(100)",
      "total int(11)",
      "tradeState varchar(32)",
      "transactionId varchar(255)",
      "payerTotal bigint(20)",
      "successTime varchar(255)",
      "prepayId varchar(255)",
      "state int(11)",
      "create_time datetime",
      "platform int(11)",
      "phone int(11)"},
     {"IDX_wxpay_iosorder_playerId"}},
    {"virtualpayorder",
     {"id bigint(20) NOT NULL",
      "playerid bigint(20)",
      "balance int(11)",
      "genBalance int(11)",
      "saveSum int(11)",
      "saveAmt int(11)",
      "costSum int(11)",
      "presentSum int(11)",
      "operation varchar(255)",
      "billNo varchar(255)",
      "payedBalance int(11)",
      "usedGenAmt int(11)",
      "state int(11)",
      "goodsId bigint(20)",
      "platform bigint(20)",
      "payMethod int(11) NOT NULL DEFAULT 1",
      "create_time datetime"},
     {"IDX_virtualpayorder_playerid"}},
    {"wxpay_player",
     {"playerid bigint(20) NOT NULL",
      "buyStatis text",
      "orderBox text",
      "vipGoods text",
      "dailyDiscount text",
      "roleGift text",
      "invite text",
      "accPay text",
      "balance int(11)",
      "luckDraw text",
      "growth text",
      "boxKeyGift text",
      "newYearGift text",
      "fifteen text",
      "tombSweep text",
      "lady38 text",
      "specialGift text",
      "richMan text",
      "dragonBoat text",
      "weekendGift text",
      "qiXiGift text",
      "moonFestivalGift text"},
     {}},
    {"redeem_code",
     {"id bigint(20) NOT NULL",
      "sn varchar(32) NOT NULL",
      "name varchar(128) NOT NULL",
      "cdk varchar(32)",
      "server_ids varchar(512)",
      "type_id bigint(20) DEFAULT 1",
      "openid longtext",
      "times bigint(20) NOT NULL DEFAULT 1",
      "expired_at int(11) NOT NULL",
      "award mediumtext",
      "date date NOT NULL",
      "operator varchar(64) NOT NULL",
      "created_at bigint(20) NOT NULL",
      "status int(11) NOT NULL DEFAULT 1"},
     {"cdk", "redeem_code_status_index"}},
    {"redeem_peripherals_received",
     {"id bigint(20) NOT NULL",
      "sn varchar(128) NOT NULL",
      "cid bigint(20) NOT NULL",
      "openid varchar(128) NOT NULL",  // wider than the game's varchar(32): the tool widens it
      "created_at bigint(20) NOT NULL"},
     {"sn", "openid"}},
    {"redeem_received",
     {"id bigint(20) NOT NULL",
      "cid bigint(20) NOT NULL",
      "playerid bigint(20) NOT NULL",
      "openid varchar(128) NOT NULL",
      "created_at bigint(20) NOT NULL"},
     {"cid"}},
    {"retrofit_group",
     {"id bigint(20) unsigned NOT NULL",
      "name varchar(255) NOT NULL",
      "remark varchar(512)",
      "sort bigint(20)",
      "status tinyint(4) DEFAULT 1",
      "created_at datetime(3)",
      "updated_at datetime(3)",
      "deleted_at datetime(3)"},
     {"idx_users_deleted_at"}},
    {"retrofit",
     {"id bigint(20) unsigned NOT NULL",
      "group_id bigint(20)",
      "name varchar(255)",
      "type bigint(20)",
      "mid bigint(20)",
      "nums bigint(20)",
      "status tinyint(4) DEFAULT 1",
      "created_at datetime(3)",
      "updated_at datetime(3)",
      "deleted_at datetime(3)"},
     {"idx_users_deleted_at"}},
    {"server_deploy",
     {"id bigint(20) NOT NULL",
      "environment varchar(64) NOT NULL",
      "admin_id bigint(20)",
      "group_id int(11) NOT NULL DEFAULT 1",
      "server_type varchar(128) NOT NULL",
      "container_name varchar(255) NOT NULL",
      "name varchar(255) NOT NULL",
      "docker_addr varchar(255) NOT NULL",
      "ca_pem varchar(255) NOT NULL",
      "cert_pem varchar(255) NOT NULL",
      "key_pem varchar(255) NOT NULL",
      "remark varchar(255) NOT NULL",
      "run_status int(11) NOT NULL",
      "last_sync_at datetime",
      "deploy_status int(11) NOT NULL",
      "created_at datetime NOT NULL",
      "alarm_switch bigint(20) DEFAULT 1",
      "is_mproom int(11) DEFAULT 2"},
     {"environment", "admin_id"}},
    {"server_deploy_stat",
     {"id bigint(20) NOT NULL",
      "admin_id bigint(20)",
      "batch_id varchar(255) NOT NULL",
      "total bigint(20)",
      "success bigint(20)",
      "fail bigint(20)",
      "timeout bigint(20)",
      "is_notify bigint(20) NOT NULL DEFAULT 1",
      "notify_at datetime",
      "created_at datetime NOT NULL"},
     {"admin_id"}},
};

// Checks the list above entry by entry. An entry reads as name, type, then NOT NULL and DEFAULT
// where they apply. Defaults stand there without quotes even for text columns, as in status
// char(1) NOT NULL DEFAULT 1, unlike the quoted form ServerDefault produces for the server
// comparison.
TEST(Declarations, OperationalTablesAreLaidOutAsTheirOwnersLayThem) {
  // The shards take the declared table's layout.
  testsupport::ExpectTablesLaidOut(kOperationalTables, [](std::string_view table) {
    // user_account_1 is a shard with no record of its own, so its name is mapped to the metadata
    // of UserAccount. Any other name yields nullptr, which supplies no substitute for it. Another
    // shard in the list would need its own case here.
    return table == "user_account_1" ? &model::UserAccount::Meta() : nullptr;
  });
}

// The game feature, state, alarm, order, cache and settings tables as their owners lay them out.
const testsupport::TableLayout kGameTables[] = {
    {"bosswar",
     {"id bigint(20) NOT NULL",
      "groupId int(11)",
      "allBoss text",
      "fighting int(11)",
      "hpUp bigint(20)",
      "atkUp int(11)",
      "yearDay int(11)",
      "startTime datetime",
      "endTime datetime",
      "ele_atk_up int(11)",
      "gold_ele_def_up int(11)",
      "wood_ele_def_up int(11)",
      "water_ele_def_up int(11)",
      "fire_ele_def_up int(11)",
      "soil_ele_def_up int(11)",
      "ele_inc_level int(11)"},
     {}},
    {"climbfloor",
     {"playerid bigint(20)",
      "maxFloor int(11)",
      "floors text",
      "dayBuy text",
      "vipBuff text"},
     {"IDX_climbfloor_playerid"}},
    {"curiomake",
     {"playerid bigint(20) NOT NULL",
      "silver bigint(20)",
      "totalSilver bigint(20)",
      "energy text",
      "combineBox text",
      "combineReward text",
      "outBox text",
      "curios text",
      "shows text",
      "event text",
      "exchange text",
      "lastDrawBaseTick bigint(20)",
      "startTick bigint(20)"},
     {}},
    {"grandmaster",
     {"id bigint(20) NOT NULL",
      "playerid bigint(20)",
      "joinTime text",
      "joinNum text",
      "maxHistoryScore bigint(20)",
      "season text",
      "prevSeason text",
      "worship text",
      "isDisplay int(11)",
      "dayReward text",
      "logIds text"},
     {"IDX_grandmaster_playerid"}},
    {"idiommatch",
     {"playerid bigint(20) NOT NULL",
      "ink text",
      "score text",
      "scene text",
      "idiomRewards text",
      "idiomPreRewards text",
      "startTick bigint(20)"},
     {}},
    {"chapter",
     {"id bigint(20) NOT NULL",
      "player_id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "chapter_id int(11) NOT NULL",
      "degree varchar(125)",
      "challenge_count int(11)",
      "clearance_count int(11)",
      "fail_count int(11)",
      "difficulty int(11)",
      "is_pass int(11)",
      "pass_count int(11)",
      "created_at datetime",
      "updated_at datetime"},
     {"player_id", "server_id"}},
    {"gem_stat",
     {"id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "part bigint(20) NOT NULL",
      "slot1 bigint(20) NOT NULL",
      "slot2 bigint(20) NOT NULL",
      "slot3 bigint(20) NOT NULL",
      "slot4 bigint(20) NOT NULL",
      "lv1 bigint(20) NOT NULL",
      "lv2 bigint(20) NOT NULL",
      "lv3 bigint(20) NOT NULL",
      "lv4 bigint(20) NOT NULL",
      "lv5 bigint(20) NOT NULL",
      "lv6 bigint(20) NOT NULL",
      "date date NOT NULL"},
     {"date", "server_id"}},
    {"gem_player",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "part bigint(20) NOT NULL",
      "slot_num bigint(20) NOT NULL",
      "lv1 bigint(20)",
      "lv2 bigint(20)",
      "lv3 bigint(20)",
      "lv4 bigint(20)",
      "lv5 bigint(20)",
      "lv6 bigint(20)",
      "updated_at datetime NOT NULL"},
     {"server_id", "user_id"}},
    {"grandmaster_match",
     {"id bigint(20) unsigned NOT NULL",
      "type int(11) DEFAULT 1",
      "seconds bigint(20)",
      "times bigint(20)"},
     {"type"}},
    {"game_data_alarm",
     {"id bigint(20) NOT NULL",
      "player_id bigint(20) NOT NULL",
      "attrs varchar(255) NOT NULL",
      "server_id int(11) NOT NULL",
      "msg text",
      "time bigint(20) NOT NULL",
      "module varchar(255) NOT NULL",
      "created_at datetime NOT NULL"},
     {"game_data_alarm__index", "game_data_alarm_player_id_index", "game_data_alarm_server_id_index",
      "game_data_alarm_time_index"}},
    {"game_character_data_anomaly",
     {"id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL",
      "user_id bigint(20) NOT NULL",
      "chapter_id int(11) NOT NULL",
      "room_id int(11) NOT NULL",
      "level int(11) NOT NULL",
      "key varchar(255) NOT NULL",
      "character_data json NOT NULL",
      "created_at datetime NOT NULL"},
     {"game_data_anomaly_chapter_id_index", "game_data_anomaly_chapter_id_room_id_index",
      "game_data_anomaly_server_id_index", "game_data_anomaly_server_id_user_id_index",
      "game_data_anomaly_user_id_index"}},
    {"advertisement_space",
     {"id bigint(20) NOT NULL",
      "position_id int(11) NOT NULL",
      "name varchar(255) NOT NULL",
      "created_at datetime NOT NULL",
      "updated_at datetime"},
     {}},
    {"buy_stamina",
     {"id bigint(20) NOT NULL",
      "playerid bigint(20)",
      "stamina text",
      "allGoods text"},
     {"IDX_buy_stamina_playerid"}},
    // Types the owners leave open, as declared.
    {"chat",
     {"id bigint NOT NULL", "playerid bigint", "emojiIds longtext", "forbidTime bigint"},
     {"IDX_chat_playerid"}},
    {"client_data",
     {"id bigint(20) NOT NULL",
      "playerid bigint(20)",
      "videogift text",
      "coinGifts text",
      "roleRand text",
      "boxs text"},
     {"IDX_client_data_playerid"}},
    {"event_config",
     {"id int(11) unsigned NOT NULL",
      "name varchar(128) NOT NULL",
      "event_code int(11) unsigned NOT NULL",
      "category enum('LOGIN','CHAPTER','ADV','GOODS','QUERY','_') NOT NULL DEFAULT _",
      "created_at int(11) unsigned NOT NULL"},
     {}},
    {"globalletter",
     {"id bigint(20) NOT NULL",
      "type int(11)",
      "maxPlayerId int(11)",
      "title varchar(255)",
      "content varchar(1024)",
      "extra text",
      "extraInfo text",
      "create_time datetime",
      "expireTime datetime"},
     {}},
    {"lady38rank2",
     {"mingci bigint(20)",
      "score bigint(20)",
      "id int(11) NOT NULL"},
     {}},
    {"orders",
     {"id bigint(20) NOT NULL",
      "platform smallint(6) NOT NULL DEFAULT 1",
      "relat_id int(11) NOT NULL",
      "payment_type smallint(6) NOT NULL DEFAULT 1",
      "player_id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "goods_id int(11) NOT NULL",
      "order_sn varchar(255) NOT NULL",
      "out_trade_no varchar(255)",
      "money decimal(10,2) NOT NULL",
      "is_new smallint(6) NOT NULL",
      "status int(11) NOT NULL",
      "date date NOT NULL",
      "pay_at datetime",
      "created_at datetime",
      "channel_id varchar(128) DEFAULT 0",
      "user_created_at int(11)",
      "flag int(11)"},
     {"channel_id", "created_at", "date", "export_rows", "flag_created_at", "paid_cohorts", "paid_days",
      "paid_ranking", "player_created", "player_id", "relat_id", "server_id", "user_created_at"}},
    {"orders_settle",
     {"id bigint(20) NOT NULL",
      "type smallint(6) NOT NULL DEFAULT 1",
      "user_id bigint(20) NOT NULL",
      "openid varchar(255)",
      "balance int(11) NOT NULL",
      "remark varchar(512) NOT NULL",
      "order_sn varchar(255) NOT NULL",
      "created_by bigint(20) NOT NULL",
      "status int(11) NOT NULL",
      "response mediumtext",
      "error mediumtext",
      "created_at datetime NOT NULL"},
     {"user_id"}},
    {"orders_reg_stat",
     {"id bigint(20) NOT NULL",
      "date date NOT NULL",
      "c1 bigint(20)",
      "m1 decimal(10,2) DEFAULT 0.00",
      "c2 bigint(20)",
      "m2 decimal(10,2) DEFAULT 0.00",
      "c3 bigint(20)",
      "m3 decimal(10,2) DEFAULT 0.00",
      "c4 bigint(20)",
      "m4 decimal(10,2) DEFAULT 0.00",
      "c5 bigint(20)",
      "m5 decimal(10,2) DEFAULT 0.00",
      "c6 bigint(20)",
      "m6 decimal(10,2) DEFAULT 0.00",
      "c7 bigint(20)",
      "m7 decimal(10,2) DEFAULT 0.00",
      "u7 bigint(20)",
      "created_at datetime NOT NULL",
      "channel_id varchar(128) DEFAULT 0",
      "server_id int(11) NOT NULL DEFAULT 1"},
     {"created_at", "date", "server_id"}},
    {"cache",
     {"id bigint(20) NOT NULL",
      "key varchar(255) NOT NULL",
      "value json",
      "expi_at bigint(20)",
      "created_at datetime"},
     {"key"}},
    {"player_cache",
     {"id bigint(20) unsigned NOT NULL",
      "playerid bigint(20) NOT NULL",
      "acc_id bigint(20)",
      "server_id int(11) DEFAULT 1",
      "level int(11)",
      "pass_room json",
      "treasures json",
      "last_sync_time bigint(20)"},
     {"level", "playerid", "server_id"}},
    {"player_channel",
     {"id bigint(20) unsigned NOT NULL",
      "playerid bigint(20) NOT NULL",
      "channel_id varchar(128) DEFAULT 0"},
     {"channel_id", "channel_player", "playerid"}},
    {"player_battle_dps",
     {"id bigint(20) unsigned NOT NULL",
      "playerid bigint(20) NOT NULL",
      "details_id bigint(20) NOT NULL",
      "dps decimal(20,2) DEFAULT 0.00"},
     {"event_id", "playerid"}},
    {"config",
     {"id bigint(20) NOT NULL",
      "group varchar(128) NOT NULL",
      "name varchar(100)",
      "type varchar(32) NOT NULL",
      "key varchar(100)",
      "value varchar(500)",
      "default_value varchar(500) NOT NULL",
      "sort int(11) NOT NULL",
      "tip varchar(500)",
      "is_default tinyint(1)",
      "status tinyint(1) DEFAULT 1",
      "created_at datetime",
      "updated_at datetime"},
     {"group", "key"}},
    {"menu",
     {"id bigint(20) NOT NULL",
      "environment varchar(64)",
      "pid bigint(20)",
      "title varchar(64) NOT NULL",
      "name varchar(128) NOT NULL",
      "path varchar(200)",
      "icon varchar(128)",
      "type tinyint(1) NOT NULL DEFAULT 1",
      "redirect varchar(255)",
      "permissions varchar(255)",
      "permission_name varchar(64)",
      "component varchar(255) NOT NULL",
      "always_show tinyint(1)",
      "active_menu varchar(255)",
      "is_root tinyint(1)",
      "is_frame tinyint(1) DEFAULT 1",
      "frame_src varchar(512)",
      "keep_alive tinyint(1)",
      "hidden tinyint(1)",
      "affix tinyint(1)",
      "level int(11) NOT NULL DEFAULT 1",
      "tree varchar(255) NOT NULL",
      "sort int(11)",
      "remark varchar(255)",
      "status tinyint(1) DEFAULT 1",
      "created_at datetime",
      "updated_at datetime"},
     {"name", "pid"}},
};

// Uses the same check without a lookup function, since this list contains no shard whose layout
// has to be borrowed from another table.
TEST(Declarations, GameTablesAreLaidOutAsTheirOwnersLayThem) { testsupport::ExpectTablesLaidOut(kGameTables); }

// Pins down how far the record and the typed descriptors of player_attr overlap. A column added to
// one side only shifts one of the counts below.
TEST(Declarations, PlayerAttrRecordAndDescriptorsDiffer) {
  const orm::TableMeta& meta = model::PlayerAttr::Meta();
  EXPECT_EQ(meta.columns.size(), 27u);
  // Columns the table has but the record lacks. Together with the 27 above, the created table has
  // 35 columns.
  EXPECT_EQ(meta.extra_columns.size(), 8u);
  auto q = Use(orm::DB().Retarget(""));
  // Counts the column names that have a typed descriptor; has_value adds 0 or 1 for each of the 35
  // names tried.
  int named = 0;
  for (const auto& c : meta.columns) named += q.PlayerAttr().GetFieldByName(c.name).has_value();
  for (const auto& c : meta.extra_columns) named += q.PlayerAttr().GetFieldByName(c.name).has_value();
  // If the 8 extra columns all have descriptors, as their role implies, 15 of the 27 record
  // columns have one too and 12 can be read only through the record.
  EXPECT_EQ(named, 23);
  // line is one of the columns that exist in the record but cannot be named in a typed condition.
  EXPECT_FALSE(q.PlayerAttr().GetFieldByName("line"));
  // serverId is the opposite case: it can be used in a query although the record has no field for
  // it, as the JSON check in the next test shows.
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
  // The statement has to create the extra columns as well as the record's, because the INSERT that
  // follows fills serverId and stamina.
  ASSERT_TRUE(conn.Exec(orm::CreateTableSql(model::PlayerAttr::Meta())));
  // Sets columns of both kinds: line and treasures are read back through the record, serverId and
  // stamina must not show up there. The columns left out have to accept a missing value, so a new
  // NOT NULL column without a default could make this insert fail.
  ASSERT_TRUE(conn.Exec("INSERT INTO player_attr (playerid, accId, line, treasures, serverId, stamina, nickName) "
                        "VALUES (42, 7, 3, '[1]', 9, 55, 'neo')"));
  // Builds the typed query from the same handle as conn, so it sees the table and row just
  // created.
  auto t = Use(*h).PlayerAttr();
  // The filter uses a descriptor, while the result comes back as whole records, including fields
  // such as Line that have no descriptor.
  auto rows = t.Where(t.Playerid.Eq(42)).Find();
  ASSERT_TRUE(rows) << rows.error().message;
  // Fatal because the checks below read element 0, which does not exist in an empty result.
  ASSERT_EQ(rows->size(), 1u);
  // The value 3 was stored in a column without a descriptor, so reading it here shows that the
  // select is not limited to columns with descriptors.
  EXPECT_EQ((*rows)[0].Line, 3);
  EXPECT_EQ((*rows)[0].Treasures, "[1]");
  EXPECT_EQ((*rows)[0].AccID, 7);
  // Serialising the record makes its set of fields visible by name, which lets the test assert
  // that a field is absent. The keys are the column names, such as line, not the member names.
  boost::json::object json = orm::ToJson((*rows)[0]).as_object();
  EXPECT_TRUE(json.contains("line"));
  EXPECT_FALSE(json.contains("serverId"));
  EXPECT_FALSE(json.contains("stamina"));
  // Equals the record's column count from the previous test. The INSERT named only seven columns,
  // so fields whose column was left unset still have to appear as keys.
  EXPECT_EQ(json.size(), 27u);
}

}  // namespace
}  // namespace plindor::query
