// The game log tables as their readers use them: families of tables read together, a missing
// per-chapter table, chat pages, and the back end's own deploy and tool-restart logs.
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/model/changed_log.hpp"
#include "plindor/schema/model/chapter_log.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "plindor/schema/model/chapter_logs_user_detail.hpp"
#include "plindor/schema/model/chat_msg_log.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/model/server_deploy_log.hpp"
#include "plindor/schema/model/tools_restart_log.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/schema/layout.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace plindor::model {
namespace {

// Each log table as its writers lay it out: every column in order with its type, nullability
// and default, and the index names.
const testsupport::TableLayout kLogTables[] = {
    {"login_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11) unsigned NOT NULL",
      "user_created_at int(11) unsigned NOT NULL",
      "event_at int(11) unsigned NOT NULL",
      "cost_time bigint(20) unsigned NOT NULL",
      "channel_id varchar(128) DEFAULT 0",
      "flag int(11)"},
     {"user_id", "server_id", "create_event_id_at_idx", "event_at_idex", "event_id", "user_created_at", "event_at",
      "channel_id",
      // the back end's own, for its reads
      "event_at_cost_idx", "event_server_user_idx"}},
    {"online_duration_logs",
     {"id bigint(20) unsigned NOT NULL",
      "channel_id varchar(128) DEFAULT 0",
      "flag int(11)",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "login_at int(11) unsigned NOT NULL",
      "logout_at int(11) unsigned NOT NULL",
      "duration int(11) unsigned NOT NULL",
      "user_created_at int(11) unsigned NOT NULL"},
     {"channel_id", "user_id", "server_id", "logout_created_at_idx"}},
    {"online_nums_logs",
     {"id bigint(20) unsigned NOT NULL",
      "stamp int(11) unsigned NOT NULL",
      "nums int(11) unsigned NOT NULL",
      "server_id int(11) unsigned NOT NULL"},
     {"stamp"}},
    {"roles_logs",
     {"id int(11) NOT NULL",
      "date date NOT NULL",
      "channel_id varchar(128) DEFAULT 0",
      "server_id int(11) NOT NULL DEFAULT 1",
      "collect text NOT NULL"},
     {"date"}},
    {"chapter_logs",
     {"id bigint(20) unsigned NOT NULL",
      "channel_id varchar(128) DEFAULT 0",
      "flag int(11)",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11) unsigned NOT NULL",
      "chapter_id int(11) unsigned NOT NULL",
      "room_id bigint(20) NOT NULL",
      "user_created_at int(11) unsigned NOT NULL",
      "event_at int(11) unsigned NOT NULL",
      "extra varchar(4096)",
      "token char(64)",
      "difficulty int(11)",
      "event_at_ns bigint(20) unsigned"},
     {"channel_id", "server_id", "event_id_event_at_idx", "user_at_event_at_chapter_diff_room_id_idx",
      "event_at_idx"}},
    // A per-chapter table, in the layout the game writes.
    {"chapter_logs_1",
     {"id bigint unsigned NOT NULL",
      "channel_id varchar(128) DEFAULT 0",
      "flag int DEFAULT 0",
      "user_id bigint unsigned NOT NULL",
      "server_id int NOT NULL DEFAULT 1",
      "event_id tinyint unsigned NOT NULL",
      "chapter_id smallint unsigned NOT NULL",
      "difficulty tinyint unsigned NOT NULL DEFAULT 0",
      "room_id bigint NOT NULL",
      "user_created_at int unsigned NOT NULL",
      "event_at int unsigned NOT NULL",
      "event_at_ns bigint unsigned NOT NULL",
      "token varchar(64)",
      "extra text"},
     {"channel_id", "chapter_logs_100_event_at_index", "created_chapter_event_event_at_idx",
      "event_difficulty_event_at_idx",
      "event_event_at_chapter_diff_user_idx", "event_id_event_at_idx", "idx_event_id", "server_id",
      "server_id_difficulty_user_id_event_id_extra_index", "user_event_ns"}},
    {"chapter_logs_user_details",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11) unsigned NOT NULL",
      "chapter_id int(11) unsigned NOT NULL",
      "room_id int(11) NOT NULL",
      "user_created_at int(11) unsigned NOT NULL",
      "event_at int(11) unsigned NOT NULL",
      "extra longtext",
      "token char(64)",
      "difficulty int(11)",
      "event_at_ns bigint(20) unsigned"},
     {"user_id", "server_id", "event_id_event_at_idx", "user_at_event_at_chapter_diff_room_id_idx", "event_at_idx",
      // the back end's own, for its reads
      "chapter_difficulty_event_at", "extra_idx"}},
    {"chapter_sync",
     {"id bigint(20) NOT NULL",
      "chapter_id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "last_id bigint(20) NOT NULL",
      "last_sync_time datetime NOT NULL",
      "updated_at datetime NOT NULL",
      "difficulty int(11) NOT NULL"},
     {"server_id"}},
    {"user_chapter_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "user_created_at int(11) unsigned NOT NULL",
      "chapter_id int(11) unsigned NOT NULL",
      "room_id int(11) unsigned NOT NULL",
      "difficulty int(11) NOT NULL",
      "updated_at int(11) unsigned NOT NULL",
      "settle_room_id int(11) unsigned NOT NULL"},
     {"user_chapter_dif", "user_chapter_idx", "server_id", "user_create_idx"}},
    {"changed_logs",
     {"id bigint(20) NOT NULL",
      "channel_id varchar(128) NOT NULL DEFAULT 0",
      "user_id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "source int(11) NOT NULL",
      "coin bigint(20) NOT NULL",
      "diamond bigint(20) NOT NULL",
      "coin_sum bigint(20) NOT NULL",
      "diamond_sum bigint(20) NOT NULL",
      "times bigint(20)",
      "time int(11) NOT NULL",
      "date date"},
     {"user_id", "server_id", "source", "time",
      // the back end's own, for its reads
      "time_channel"}},
    {"changed_player",
     {"id bigint(20) NOT NULL",
      "playerid bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "expend_coin bigint(20) NOT NULL",
      "expend_diamond bigint(20) NOT NULL",
      "last_cid bigint(20) NOT NULL",
      "created_at datetime NOT NULL",
      "updated_at datetime NOT NULL"},
     {"playerid", "server_id",
      // the game's " expend_coin" and " expend_diamond", whose leading blank a declaration cannot
      // carry, and the back end's own index for the spending ranking
      "expend_coin", "expend_diamond", "player_spending"}},
    {"changed_statistics",
     {"id bigint(20) NOT NULL",
      "channel_id varchar(128) NOT NULL DEFAULT 0",
      "server_id int(11) NOT NULL DEFAULT 1",
      "type int(11) NOT NULL",
      "source int(11) NOT NULL",
      "amount bigint(20) NOT NULL",
      "players longtext NOT NULL",
      "counts bigint(20) NOT NULL",
      "date date NOT NULL"},
     {"channel_id", "server_id", "type_2"}},
    {"changed_sync",
     {"id bigint(20) NOT NULL",
      "type bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "last_id bigint(20) NOT NULL",
      "last_sync_time datetime NOT NULL",
      "updated_at datetime NOT NULL"},
     {"server_id"}},
    {"orders_sync",
     {"id bigint(20) NOT NULL",
      "platform smallint(6) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "last_id bigint(20) NOT NULL",
      "last_create_time datetime NOT NULL",
      "updated_at datetime NOT NULL",
      "order_way int(11) NOT NULL DEFAULT 1"},
     {"server_id"}},
    {"chat_msg_log",
     {"id bigint NOT NULL",
      "player_id bigint",
      "nick_name varchar(255)",
      "head_id int",
      "frame_id int",
      "head_img varchar(1024)",
      "create_time bigint",
      "chat_channel int",
      "chat_id varchar(64)",
      "content text",
      "sever_id int",
      "show_type int",
      "int_param varchar(1024)",
      "str_param text"},
     {}},
    {"chat_report_log",
     {"id bigint NOT NULL",
      "player_id bigint NOT NULL",
      "player_name varchar(255)",
      "server_id int NOT NULL",
      "clan_chat_id varchar(64) NOT NULL",
      "clan_player_id bigint NOT NULL",
      "clan_player_name varchar(255)",
      "clan_server_id int NOT NULL",
      "clan_content text",
      "clan_chat_channel int NOT NULL",
      "league_code varchar(255)",
      "clan_time bigint NOT NULL",
      "create_time bigint NOT NULL"},
     {}},
    {"customer_service_chat_log",
     {"id bigint(20) NOT NULL",
      "type int(11) NOT NULL DEFAULT 1",
      "acc_id bigint(20) NOT NULL",
      "open_id varchar(100) NOT NULL",
      "player_name varchar(50) NOT NULL",
      "text longtext NOT NULL",
      "time datetime NOT NULL",
      "created_at datetime NOT NULL"},
     {}},
    {"player_ban_logs",
     {"id bigint(20) unsigned NOT NULL",
      "server_id int(11)",
      "playerid bigint(20) NOT NULL",
      "acc_id bigint(20) NOT NULL",
      "ban int(11)",
      "reason varchar(255)",
      "time int(11) NOT NULL"},
     {"playerid"}},
    {"game_alarm_combat_logs",
     {"id bigint(20) NOT NULL",
      "origin_id bigint(20) NOT NULL",
      "origin_time varchar(255) NOT NULL",
      "year_month varchar(255) NOT NULL",
      "player_id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL",
      "dps double NOT NULL",
      "rate double NOT NULL",
      "valuation double NOT NULL",
      "damage double NOT NULL",
      "ratio double NOT NULL",
      "alarm_data json NOT NULL",
      "role_info json NOT NULL",
      "created_at datetime NOT NULL"},
     {"game_alarm_combat_logs_origin_id_index", "game_alarm_combat_logs_server_id_player_id_index",
      "game_alarm_combat_logs_player_id_index", "game_alarm_combat_logs_server_id_index",
      "game_alarm_combat_logs_ratio_index", "game_alarm_combat_logs_created_at_index"}},
    {"advertisement_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "position_id int(11) unsigned NOT NULL",
      "chapter_id int(11) NOT NULL",
      "event_id int(11) unsigned NOT NULL",
      "event_at int(11) unsigned NOT NULL",
      "user_created_at int(11) unsigned NOT NULL",
      "extra varchar(512)",
      "flag int(11)",
      "channel_id varchar(128) DEFAULT 0"},
     {"user_p_e_at_idx", "postion_id_event_id_at", "server_id", "event_at", "channel_id",
      // the back end's own, for its reads
      "event_at_user_idx", "event_server_at_idx", "event_user_at_server_idx"}},
    {"first_adv_logs",
     {"id bigint(20) unsigned NOT NULL",
      "userid bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11) NOT NULL",
      "date date",
      "event_at int(11) NOT NULL",
      "event_at_ns bigint(20) NOT NULL"},
     {"server_id"}},
    {"new_conv_logs",
     {"id bigint(20) unsigned NOT NULL",
      "userid bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11) NOT NULL",
      "date date NOT NULL",
      "event_at int(11) NOT NULL",
      "event_at_ns bigint(20) NOT NULL"},
     {"server_id"}},
    {"boss_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11)",
      "time bigint(20) NOT NULL",
      "goods text",
      "date date NOT NULL",
      "event_at int(11)",
      "event_at_ns bigint(20)"},
     {"server_id", "event_id", "date"}},
    {"disconnect_logs",
     {"id bigint(20) unsigned NOT NULL",
      "userid bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11)",
      "user_created_at int(11) unsigned NOT NULL",
      "scene varchar(255)",
      "net_type bigint(20)",
      "signal_strength bigint(20) NOT NULL",
      "time bigint(20)",
      "date date NOT NULL",
      "event_at int(11) NOT NULL",
      "event_at_ns bigint(20) NOT NULL"},
     {"server_id", "event_id", "date"}},
    {"duel_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11)",
      "cost int(11) unsigned",
      "battle_id varchar(255)",
      "cost_type int(11)",
      "date date NOT NULL",
      "event_at int(11)",
      "event_at_ns bigint(20)"},
     {"server_id", "event_id", "date"}},
    {"expedition_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11)",
      "floor int(11) unsigned",
      "goods text",
      "cost_type int(11)",
      "date date NOT NULL",
      "event_at int(11)",
      "event_at_ns bigint(20)"},
     {"server_id", "event_id", "date"}},
    {"grandmaster_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "channel_id varchar(128) DEFAULT 0",
      "event_id int(11) unsigned NOT NULL",
      "match_seconds bigint(20)",
      "dan_score bigint(20)",
      "battle_waves bigint(20)",
      "battle_seconds bigint(20)",
      "date date",
      "event_at int(11) unsigned NOT NULL"},
     {"user_id", "user_id_2", "server_id", "channel_id", "event_at_idex", "event_id", "create_event_id_at_idx",
      "date",
      // the back end's own, for its reads
      "date_event_server_idx"}},
    {"idiom_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11)",
      "counter int(11)",
      "cost_type int(11)",
      "date date NOT NULL",
      "event_at int(11)",
      "event_at_ns bigint(20)"},
     {"server_id", "event_id", "date"}},
    {"gem_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11)",
      "part bigint(20) NOT NULL",
      "level bigint(20) NOT NULL",
      "body mediumtext",
      "date date NOT NULL",
      "event_at int(11)",
      "event_at_ns bigint(20)"},
     {"server_id", "event_id", "date"}},
    {"goods_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "position_id int(11) unsigned NOT NULL",
      "good_type int(11) unsigned NOT NULL",
      "event_id int(11) unsigned NOT NULL",
      "event_at int(11) unsigned NOT NULL",
      "user_created_at int(11) unsigned NOT NULL",
      "extra varchar(512)"},
     {"server_id", "postion_event_id_at_idx"}},
    {"gudong_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id tinyint(3) unsigned",
      "event_at int(11)",
      "box_type tinyint(4)",
      "cost_type int(11)",
      "goods_id int(11)",
      "level int(11)",
      "amount bigint(20)",
      "date date NOT NULL",
      "user_created_at int(11)",
      "event_at_ns bigint(20)"},
     {"server_id", "date_event_idx", "event_at_ns_idx"}},
    {"limitgift_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) unsigned NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id tinyint(3) unsigned",
      "goods_id int(11)",
      "date date NOT NULL",
      "event_at int(11)",
      "event_at_ns bigint(20)"},
     {"server_id", "date_event_idx", "event_at_ns_idx"}},
    {"seven_logs",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11)",
      "unlock_day int(11) NOT NULL",
      "task_id int(11)",
      "user_created_at int(11) unsigned NOT NULL",
      "date date NOT NULL",
      "event_at int(11)",
      "event_at_ns bigint(20)"},
     {"server_id", "event_id", "task_id", "date"}},
    {"treasure_chest_log",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11)",
      "type int(11)",
      "item_id int(11)",
      "open_count bigint(20) NOT NULL",
      "date date NOT NULL",
      "event_at int(11)",
      "event_at_ns bigint(20)"},
     {}},
    {"treasure_log",
     {"id bigint(20) unsigned NOT NULL",
      "user_id bigint(20) NOT NULL",
      "server_id int(11) NOT NULL DEFAULT 1",
      "event_id int(11)",
      "type int(11)",
      "item_id int(11)",
      "item_count bigint(20)",
      "level int(11)",
      "star int(11) NOT NULL",
      "date date NOT NULL",
      "event_at int(11)",
      "event_at_ns bigint(20)"},
     {"user_id", "event_id", "date"}},
    {"server_deploy_log",
     {"id bigint(20) NOT NULL",
      "admin_id bigint(20)",
      "deploy_id bigint(20) NOT NULL",
      "trace_id varchar(255) NOT NULL",
      "batch_id varchar(255) NOT NULL",
      "container_name varchar(255)",
      "name varchar(255)",
      "publish_type int(11) DEFAULT 1",
      "version varchar(255)",
      "extra json",
      "log_file varchar(255)",
      "error_msg mediumtext",
      "status int(11) NOT NULL DEFAULT 1",
      "end_at datetime",
      "created_at datetime NOT NULL"},
     {"admin_id"}},
    {"tools_restart_log",
     {"id bigint(20) NOT NULL",
      "version varchar(128) NOT NULL",
      "admin_id bigint(20) NOT NULL",
      "username varchar(255) NOT NULL",
      "ip varchar(64) NOT NULL",  // room for the longest IPv6 text
      "user_agent varchar(512) NOT NULL",
      "command varchar(255) NOT NULL",
      "stdout longtext NOT NULL",
      "latency bigint(20) NOT NULL",
      "created_at datetime",
      "updated_at datetime"},
     {}},
};

// Creates the tables of kLogTables one after another in a temporary database and compares what the
// server reports with the written layout. Columns are compared in order, index names as a set, so
// moving a column in a declaration fails here while reordering its indexes does not. Types are
// compared without display widths, which is why one entry may say "bigint(20) unsigned" and
// another "bigint unsigned".
TEST(LogTableDeclarations, EachTableIsLaidOutAsItsWritersLayIt) {
  testsupport::ExpectTablesLaidOut(kLogTables, [](std::string_view table) {
    // The per-chapter table takes its layout from ChapterLogTableMeta. For the other names the
    // null answer sends the helper to the declared tables, where it searches for one of the same
    // name and fails the test if there is none.
    return table == "chapter_logs_1" ? &ChapterLogTableMeta() : nullptr;
  });
}

// Gives each test an empty database and an open handle, but no tables. Which tables exist is part
// of what these tests check, so each test makes its own before it reads. db_ is declared first and
// is therefore destroyed last, after the handle and the DB that use it.
class LogTables : public ::testing::Test {
 protected:
  // ASSERT_TRUE works here because SetUp returns void, and gtest does not run the test body after
  // a fatal failure in SetUp. No test therefore goes on with a handle that failed to open.
  void SetUp() override {
    auto h = orm::Open(db_.dsn());
    ASSERT_TRUE(h) << h.error().message;
    handle = *h;
    db = orm::DB(handle);
  }
  // Takes the columns from R's declaration and the name from the argument, so one record type can
  // lay out a whole family of tables. A failed ASSERT leaves just this helper: the test is marked
  // as failed but carries on.
  template <orm::Record R>
  void CreateAs(const std::string& table) {
    auto r = db.Exec(orm::CreateTableSql(R::Meta(), table));
    ASSERT_TRUE(r) << r.error().message;
  }
  testsupport::TempDatabase db_;
  orm::HandlePtr handle;
  orm::DB db;
};

// Follows a change list from the search for its tables, through one union with the same filter on
// each member, to a count and two pages of results.
TEST_F(LogTables, TheChangeListReadsEveryChangeTableWithTheSameFilter) {
  // The first three names have the forms of the family: the base, a year and a year with a month.
  // The last two share the prefix but end differently. They get the full column layout too, so
  // reading one by mistake would show as an extra row below and not as an SQL error.
  for (const char* t : {"changed_logs", "changed_logs_2024", "changed_logs_202402", "changed_logs-old", "changed_logs_2024_bak"})
    CreateAs<ChangedLog>(t);
  CreateAs<ChangedLog>("changed_player_copy");  // another family
  // Adds one row to the named table, not to the one ChangedLog is declared for. Source is fixed at
  // 3 to match the filter below, and each call passes a different coin value, so a coin alone
  // tells which row came back.
  auto add = [&](const std::string& table, std::int64_t user, std::int32_t time, std::int64_t coin) {
    ChangedLog row;
    row.UserID = user;
    row.Source = 3;
    row.Coin = coin;
    row.Time = time;
    ASSERT_TRUE(orm::TypedQuery<ChangedLog>(db).Table(table).Create(row));
  };
  // Player 7 has rows at times 300, 100 and 200 in the three tables of the family. The rows of
  // players 8 and 9 lie between them in time and would upset the pages if the filter missed a
  // table.
  add("changed_logs", 7, 300, -1);
  add("changed_logs", 8, 301, -2);
  add("changed_logs_2024", 7, 100, -3);
  add("changed_logs_202402", 7, 200, -4);
  add("changed_logs_202402", 9, 201, -5);
  add("changed_player_copy", 7, 400, -6);
  // Operators' copies: of no family's form, never read.
  add("changed_logs-old", 7, 500, -7);
  // Both copies hold rows of player 7 with later times than any row of the family, so a copy that
  // was read would come first in the list.
  add("changed_logs_2024_bak", 7, 600, -8);

  auto tables = ChangedLogTables(db);
  ASSERT_TRUE(tables) << tables.error().message;
  EXPECT_EQ(*tables, (std::vector<std::string>{"changed_logs", "changed_logs_2024", "changed_logs_202402"}));

  // The filter is given the query of the table being read and takes its columns from that query.
  // Columns taken from one fixed query would name the same table in each member of the union.
  TableFilter<ChangedLog> of_player = [](const orm::TypedQuery<ChangedLog>& t) { return t.Where(t.UserID.Eq(7), t.Source.Eq(3)); };
  orm::DB all = UnionOf<ChangedLog>(db, *tables, of_player);
  orm::Expr sql = all.ToSelect();
  EXPECT_EQ(sql.args.size(), 6u);  // two values for each of the three tables
  // A name that needs quoting is quoted where it is read.
  EXPECT_NE(UnionOf<ChangedLog>(db, {"changed_logs-old"}).ToSelect().sql.find("`changed_logs-old`.`user_id`"),
            std::string::npos);

  auto changes = query::Use(db).ChangedLog();
  auto total = all.Count();
  ASSERT_TRUE(total) << total.error().message;
  // Coins -1, -3 and -4, one row of player 7 from each table.
  EXPECT_EQ(*total, 3);
  std::vector<ChangedLog> page;
  // By falling time the rows are 300, 200 and 100, so the first page holds coins -1 and -4. They
  // come from different tables, which shows that the order is applied to the union as a whole and
  // not inside each table.
  ASSERT_TRUE(all.Order({changes.Time.Desc()}).Limit(2).Scan(page));
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].Coin, -1);
  EXPECT_EQ(page[1].Coin, -4);
  // Starts again from `all`, as the count and the first page did, so none of those calls may leave
  // an order or a limit behind on it. Skipping two of three rows leaves the one at time 100. Scan
  // replaces the two rows that the vector still held.
  ASSERT_TRUE(all.Order({changes.Time.Desc()}).Limit(2).Offset(2).Scan(page));
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].Coin, -3);
  // add never sets a channel, so this is the default of the column, read back as text.
  EXPECT_EQ(page[0].ChannelID, "0");
}

// Covers the list before any month table exists, and then with two months, a backup table and a
// row in the base table. The base is made first, so its absence from the results cannot come from
// a missing table.
TEST_F(LogTables, TheBattleLogReadsEveryMonthlyDetailTableButNotTheBase) {
  CreateAs<ChapterLogsUserDetail>("chapter_logs_user_details");
  auto details = query::Use(db).ChapterLogsUserDetail();
  // Looks up the tables again on each call, so the same lambda serves before the month tables are
  // made and after.
  auto list = [&](std::int64_t user) {
    auto tables = ChapterLogsUserDetailTables(db);
    EXPECT_TRUE(tables) << tables.error().message;
    // Holds `user` by reference, so the filter may be run only while this call of `list` lasts.
    TableFilter<ChapterLogsUserDetail> of_user = [&](const orm::TypedQuery<ChapterLogsUserDetail>& t) {
      return t.Where(t.UserID.Eq(user));
    };
    // If the lookup failed, the EXPECT above has recorded it, and an empty list of names is used
    // in place of a value that is not there. The order is set on the union, so rows of different
    // months are sorted together.
    return UnionOf<ChapterLogsUserDetail>(db, tables ? *tables : std::vector<std::string>{}, of_user)
        .Order({details.EventAt.Desc()});
  };
  // No monthly table: an empty list, not an error.
  std::vector<ChapterLogsUserDetail> rows{ChapterLogsUserDetail{}};
  // rows starts with one blank record, so finding it empty afterwards shows that Scan clears old
  // content even when there is nothing to read.
  ASSERT_TRUE(list(7).Scan(rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(*list(7).Count(), 0);

  auto add = [&](std::int64_t user, std::int32_t at, const char* extra) {
    ChapterLogsUserDetail row;
    row.UserID = user;
    row.EventID = 12;
    row.EventAt = at;
    row.Extra = extra;
    // TimeInfo names the table for the row from its EventAt, so EventAt has to be set before this
    // line and the month's table has to exist. With 1705000000 the row goes to
    // chapter_logs_user_details_202401.
    ASSERT_TRUE(orm::TypedQuery<ChapterLogsUserDetail>(db).Table(row.TimeInfo()).Create(row));
  };
  CreateAs<ChapterLogsUserDetail>("chapter_logs_user_details_202401");
  CreateAs<ChapterLogsUserDetail>("chapter_logs_user_details_202402");
  // An operator's backup of another layout is no month table: the list still reads.
  ASSERT_TRUE(db.Exec("CREATE TABLE chapter_logs_user_details_bak (id bigint primary key, note text)"));
  // The times lie well inside their months, so a shift of some hours between time zones does not
  // send a row to another table.
  add(7, 1705000000, "jan");  // 2024-01-12
  add(7, 1707000000, "feb");  // 2024-02-04
  // The latest row in the month tables. Without the filter on the player it would head the list.
  add(8, 1707000100, "other player");
  // Written to the base table by name, though its time falls in February 2024. It belongs to
  // player 7 and is later than the rows above, so it would come first if the base were read.
  ChapterLogsUserDetail stray;
  stray.UserID = 7;
  stray.EventAt = 1708000000;
  ASSERT_TRUE(orm::TypedQuery<ChapterLogsUserDetail>(db).Table("chapter_logs_user_details").Create(stray));

  ASSERT_TRUE(list(7).Scan(rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Extra, "feb");
  EXPECT_EQ(rows[1].Extra, "jan");
  // The count leaves out the same rows as the list: the other player's and the one in the base
  // table.
  EXPECT_EQ(*list(7).Count(), 2);
}

// Chapters read together where the game has made only some of their tables: the others read as
// no rows, and no read makes them.
TEST_F(LogTables, AChapterTableNotMadeYetReadsAsNoRowsAndNoReadCreatesIt) {
  // Makes the table of chapter 101 alone. Chapters 100 and 102 stay without one for the whole
  // test.
  ASSERT_TRUE(db.Exec(ChapterLogTableSql(ChapterLogTableName(101))));
  ChapterLog row;
  row.UserID = 5;
  row.EventID = 2;
  row.ChapterID = 101;
  // Together with event 2 this text meets the filter below, which looks for a 0 anywhere in Extra.
  // The row is therefore expected whenever chapter 101 is among those read.
  row.Extra = "0,1";
  ASSERT_TRUE(query::Use(db).ChapterLog().Table(ChapterLogTableName(101)).Create(row));
  // Builds the select for one chapter. The chapter number goes in as a bound value under the name
  // "chapter", so a row still tells its chapter once the selects are combined. UnderlyingDB gives
  // up the typed query, as the result no longer has the columns of a ChapterLog.
  auto member = [](const orm::TypedQuery<ChapterLog>& t, std::int64_t chapter) {
    return t.Select(orm::Expression("?", chapter).As("chapter"), t.UserID, t.Extra)
        .Where(t.EventID.Eq(2), t.Extra.Like("%0%"))
        .UnderlyingDB();
  };
  // The first list mixes a table that exists with two that do not. The second names none that
  // exists, and even then the result must be a query that runs and yields no rows.
  for (const std::vector<std::int64_t>& chapters : {std::vector<std::int64_t>{100, 101, 102}, {100}}) {
    auto over = OverChapterTables(db, chapters, member);
    ASSERT_TRUE(over) << over.error().message;
    auto rows = over->Rows();
    ASSERT_TRUE(rows) << rows.error().message;
    // One row from chapter 101 in the first list, none for chapter 100 alone.
    EXPECT_EQ(rows->rows(), chapters.size() > 1 ? 1u : 0u);
  }
  // Looks after both reads are done, so a table made on the way by either of them would be found
  // here.
  for (std::int64_t chapter : {100, 102}) {
    auto exists = db.HasTable(ChapterLogTableName(chapter));
    ASSERT_TRUE(exists);
    EXPECT_FALSE(*exists) << chapter;
  }
}

// Reads five messages in pages of two and checks that the total counts what the filter matches,
// whatever the page holds.
TEST_F(LogTables, ChatMessagesComePageByPage) {
  // Creates the back end's tables from their declarations; SetUp leaves the database empty.
  for (const std::string& ddl : schema::SchemaFor(query::kBackend)) ASSERT_TRUE(db.Exec(ddl));
  auto q = query::Use(db);
  auto chat = q.ChatMsgLog();
  std::vector<ChatMsgLog> rows;
  for (int i = 1; i <= 5; ++i) {
    ChatMsgLog m;
    m.PlayerID = 42;
    // Odd messages go to channel 2 and even ones to 3. The query asks for both channels, so all
    // five count.
    m.ChatChannel = i % 2 ? 2 : 3;
    // Chat ids are text and are sorted as text. With four digits in each, 1001 to 1005, that order
    // is the same as the order by number; an id of 999 would sort above them.
    m.ChatID = std::to_string(1000 + i);
    m.Content = "hello [emoji:" + std::to_string(i) + "]";
    m.SeverID = 1;
    m.CreateTime = 1700000000000 + i;
    rows.push_back(m);
  }
  ASSERT_TRUE(chat.Create(rows));
  // Both pages start from this one query, so FindByPage must not leave its offset or limit behind
  // on it.
  auto of_player = chat.Where(chat.PlayerID.Eq(42), chat.ChatChannel.In({2, 3}), chat.SeverID.Eq(1)).Order(chat.ChatID.Desc());
  auto first = of_player.FindByPage(0, 2);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->total, 5);
  ASSERT_EQ(first->rows.size(), 2u);
  EXPECT_EQ(first->rows[0].ChatID, "1005");
  // The first argument is a number of rows to skip, not a page number. Skipping four of five
  // leaves the oldest message, 1001, while the total stays 5.
  auto last = of_player.FindByPage(4, 2);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->total, 5);
  ASSERT_EQ(last->rows.size(), 1u);
  EXPECT_EQ(last->rows[0].ChatID, "1001");
  EXPECT_EQ(last->rows[0].Content, "hello [emoji:1]");
}

// Takes each log through the steps it goes through in use: it is stored when the work starts,
// updated when the work ends, then listed by page with the newest first.
TEST_F(LogTables, DeployAndToolRestartLogsAreStoredUpdatedAndListed) {
  for (const std::string& ddl : schema::SchemaFor(query::kBackend)) ASSERT_TRUE(db.Exec(ddl));
  auto q = query::Use(db);
  auto deploys = q.ServerDeployLog();
  orm::Time now = orm::Time::FromWall(2025, 5, 6, 7, 8, 9);
  std::vector<ServerDeployLog> batch(2);
  // The two rows differ just in their trace id, so a change in any other column after the update
  // can come from the update alone.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    batch[i].AdminID = 3;
    batch[i].DeployID = 11;
    batch[i].TraceID = "trace" + std::to_string(i);
    batch[i].BatchID = "batch";
    batch[i].Version = "1.2.3";
    batch[i].Extra = R"({"deployServ":["morva"]})";
    batch[i].Status = 2;
    // Twenty years before the creation time: a run that has not ended still carries an end time,
    // and a reader cannot take a filled EndAt as a sign that it is over.
    batch[i].EndAt = orm::Time::FromWall(2005, 5, 6, 7, 8, 9);
    batch[i].CreatedAt = now;
  }
  ASSERT_TRUE(deploys.Create(batch));
  // Create writes the ids back into the batch in rising order. The listing by falling id below
  // relies on this to put trace1 first.
  EXPECT_GT(batch[1].ID, batch[0].ID);
  // The callback: an empty message and log file leave the earlier ones.
  ServerDeployLog done;
  done.Status = 3;
  done.EndAt = now;
  // The callback knows the trace id; the update then goes by the row's own id, so the other deploy
  // of the same batch is not touched.
  auto traced = deploys.Where(deploys.TraceID.Eq("trace0")).First();
  ASSERT_TRUE(traced);
  ASSERT_TRUE(deploys.Where(deploys.ID.Eq(traced->ID)).Updates(done));
  auto page = deploys.Where(deploys.DeployID.Eq(11)).Order(deploys.ID.Desc()).FindByPage(0, 10);
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->total, 2);
  ASSERT_EQ(page->rows.size(), 2u);
  // trace1 was not updated, so it must still show status 2 and the early end time it was stored
  // with.
  EXPECT_EQ(page->rows[0].TraceID, "trace1");
  EXPECT_EQ(page->rows[0].Status, 2);
  EXPECT_EQ(page->rows[0].EndAt, orm::Time::FromWall(2005, 5, 6, 7, 8, 9));
  EXPECT_EQ(page->rows[1].Status, 3);
  EXPECT_EQ(page->rows[1].EndAt, now);
  // Never set on the record: the 1 is the default of the column.
  EXPECT_EQ(page->rows[1].PublishType, 1);
  // The update record had no Extra, and an empty field is passed over, so the JSON stored at the
  // start is still there.
  EXPECT_EQ(page->rows[1].Extra, R"({"deployServ":["morva"]})");

  auto restarts = q.ToolsRestartLog();
  ToolsRestartLog run;
  run.Version = "v9";
  run.Username = "游客";
  // This form has 45 characters, six groups of four digits and a dotted IPv4 part, and so fits the
  // 64 of the column.
  run.IP = "0000:0000:0000:0000:0000:ffff:192.168.100.200";  // the longest textual IPv6 address
  run.UserAgent = "curl/8";
  run.Command = "/opt/bin/restart.sh v9";
  ASSERT_TRUE(restarts.Create(run));
  // Create sets the creation time on the caller's record, as it does the id that the update below
  // uses.
  EXPECT_FALSE(run.CreatedAt.IsZero());
  // Copied from the stored run, so it carries the same id and creation time. The output and the
  // latency are the new values.
  ToolsRestartLog finished = run;
  finished.Stdout = "执行命令：/opt/bin/restart.sh v9\n";
  finished.Latency = 4;
  ASSERT_TRUE(restarts.Where(restarts.ID.Eq(run.ID)).Updates(finished));
  // Names the columns a list needs and leaves out the output, which is a longtext and may be
  // large. Fields that are not selected come back empty in the records, so a listed record must
  // not be used to show the output.
  auto listed = restarts
                    .Select(restarts.ID, restarts.AdminID, restarts.CreatedAt, restarts.Username, restarts.Version, restarts.IP,
                            restarts.Command, restarts.Latency)
                    .Order(restarts.ID.Desc())
                    .FindByPage(0, 10);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->rows.size(), 1u);
  EXPECT_EQ(listed->total, 1);
  EXPECT_EQ(listed->rows[0].IP, run.IP);
  // No administrator was set on the run. The column takes no NULL and has no default, so the zero
  // itself is stored.
  EXPECT_EQ(listed->rows[0].AdminID, 0);
  EXPECT_EQ(listed->rows[0].Latency, 4);
  EXPECT_TRUE(listed->rows[0].Stdout.empty());  // not selected
  // Reads the single run with all its columns, which is where the output comes from.
  auto view = restarts.Where(restarts.ID.Eq(run.ID)).Last();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Stdout, finished.Stdout);
  // Chinese text has to pass through the connection and the column unchanged, in the name as in
  // the output above.
  EXPECT_EQ(view->Username, "游客");
}

}  // namespace
}  // namespace plindor::model
