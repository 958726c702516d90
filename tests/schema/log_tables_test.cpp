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
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>

namespace plindor::model {
namespace {

TEST(LogTableDeclarations, EveryLogTableWithItsColumns) {
  const std::pair<const char*, std::size_t> tables[] = {
      {"login_logs", 9},          {"online_duration_logs", 9}, {"online_nums_logs", 4},      {"roles_logs", 5},
      {"chapter_logs", 14},       {"chapter_logs_user_details", 12}, {"chapter_sync", 7},    {"user_chapter_logs", 9},
      {"changed_logs", 12},       {"changed_player", 8},       {"changed_statistics", 9},    {"changed_sync", 6},
      {"orders_sync", 7},         {"chat_msg_log", 14},        {"chat_report_log", 13},      {"customer_service_chat_log", 8},
      {"player_ban_logs", 7},     {"game_alarm_combat_logs", 14}, {"advertisement_logs", 11}, {"first_adv_logs", 7},
      {"new_conv_logs", 7},       {"boss_logs", 9},            {"disconnect_logs", 12},      {"duel_logs", 10},
      {"expedition_logs", 10},    {"grandmaster_logs", 11},    {"idiom_logs", 9},            {"gem_logs", 10},
      {"goods_logs", 9},          {"gudong_logs", 13},         {"limitgift_logs", 8},        {"seven_logs", 10},
      {"treasure_chest_log", 10}, {"treasure_log", 12},        {"server_deploy_log", 15},    {"tools_restart_log", 11},
  };
  auto find = [](std::string_view name) -> const orm::TableMeta* {
    for (const query::TableInfo& t : query::Tables())
      if (t.meta().table == name) return &t.meta();
    return nullptr;
  };
  for (const auto& [name, columns] : tables) {
    const orm::TableMeta* meta = find(name);
    ASSERT_NE(meta, nullptr) << name;
    EXPECT_EQ(meta->columns.size(), columns) << name;
  }
  // The writers' own spellings.
  EXPECT_TRUE(find("chat_msg_log")->Find("sever_id") && !find("chat_msg_log")->Find("server_id"));
  EXPECT_TRUE(find("disconnect_logs")->Find("userid") && !find("disconnect_logs")->Find("user_id"));
  EXPECT_FALSE(find("grandmaster_logs")->Find("event_at_ns"));
  EXPECT_EQ(find("tools_restart_log")->Find("ip")->sql_type, "varchar(64)");
}

class LogTables : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = orm::Open(db_.dsn());
    ASSERT_TRUE(h) << h.error().message;
    handle = *h;
    db = orm::DB(handle);
  }
  template <orm::Record R>
  void CreateAs(const std::string& table) {
    auto r = db.Exec(orm::CreateTableSql(R::Meta(), table));
    ASSERT_TRUE(r) << r.error().message;
  }
  testsupport::TempDatabase db_;
  orm::HandlePtr handle;
  orm::DB db;
};

TEST_F(LogTables, TheChangeListReadsEveryChangeTableWithTheSameFilter) {
  // A name that needs quoting is a change table like any other.
  for (const char* t : {"changed_logs", "changed_logs_2024", "changed_logs-old"}) CreateAs<ChangedLog>(t);
  CreateAs<ChangedLog>("changed_player_copy");  // another family
  auto add = [&](const std::string& table, std::int64_t user, std::int32_t time, std::int64_t coin) {
    ChangedLog row;
    row.UserID = user;
    row.Source = 3;
    row.Coin = coin;
    row.Time = time;
    ASSERT_TRUE(orm::TypedQuery<ChangedLog>(db).Table(table).Create(row));
  };
  add("changed_logs", 7, 300, -1);
  add("changed_logs", 8, 301, -2);
  add("changed_logs_2024", 7, 100, -3);
  add("changed_logs-old", 7, 200, -4);
  add("changed_logs-old", 9, 201, -5);
  add("changed_player_copy", 7, 400, -6);

  auto tables = ChangedLogTables(db);
  ASSERT_TRUE(tables) << tables.error().message;
  EXPECT_EQ(*tables, (std::vector<std::string>{"changed_logs", "changed_logs-old", "changed_logs_2024"}));

  TableFilter<ChangedLog> of_player = [](const orm::TypedQuery<ChangedLog>& t) { return t.Where(t.UserID.Eq(7), t.Source.Eq(3)); };
  orm::DB all = UnionOf<ChangedLog>(db, *tables, of_player);
  orm::Expr sql = all.ToSelect();
  EXPECT_EQ(sql.args.size(), 6u);  // two values for each of the three tables
  EXPECT_NE(sql.sql.find("`changed_logs-old`.`user_id`"), std::string::npos);

  auto changes = query::Use(db).ChangedLog();
  auto total = all.Count();
  ASSERT_TRUE(total) << total.error().message;
  EXPECT_EQ(*total, 3);
  std::vector<ChangedLog> page;
  ASSERT_TRUE(all.Order({changes.Time.Desc()}).Limit(2).Scan(page));
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].Coin, -1);
  EXPECT_EQ(page[1].Coin, -4);
  ASSERT_TRUE(all.Order({changes.Time.Desc()}).Limit(2).Offset(2).Scan(page));
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].Coin, -3);
  EXPECT_EQ(page[0].ChannelID, "0");
}

TEST_F(LogTables, TheBattleLogReadsEveryMonthlyDetailTableButNotTheBase) {
  CreateAs<ChapterLogsUserDetail>("chapter_logs_user_details");
  auto details = query::Use(db).ChapterLogsUserDetail();
  auto list = [&](std::int64_t user) {
    auto tables = ChapterLogsUserDetailTables(db);
    EXPECT_TRUE(tables) << tables.error().message;
    TableFilter<ChapterLogsUserDetail> of_user = [&](const orm::TypedQuery<ChapterLogsUserDetail>& t) {
      return t.Where(t.UserID.Eq(user));
    };
    return UnionOf<ChapterLogsUserDetail>(db, tables ? *tables : std::vector<std::string>{}, of_user)
        .Order({details.EventAt.Desc()});
  };
  // No monthly table: an empty list, not an error.
  std::vector<ChapterLogsUserDetail> rows{ChapterLogsUserDetail{}};
  ASSERT_TRUE(list(7).Scan(rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(*list(7).Count(), 0);

  auto add = [&](std::int64_t user, std::int32_t at, const char* extra) {
    ChapterLogsUserDetail row;
    row.UserID = user;
    row.EventID = 12;
    row.EventAt = at;
    row.Extra = extra;
    ASSERT_TRUE(orm::TypedQuery<ChapterLogsUserDetail>(db).Table(row.TimeInfo()).Create(row));
  };
  CreateAs<ChapterLogsUserDetail>("chapter_logs_user_details_202401");
  CreateAs<ChapterLogsUserDetail>("chapter_logs_user_details_202402");
  add(7, 1705000000, "jan");  // 2024-01-12
  add(7, 1707000000, "feb");  // 2024-02-04
  add(8, 1707000100, "other player");
  ChapterLogsUserDetail stray;
  stray.UserID = 7;
  stray.EventAt = 1708000000;
  ASSERT_TRUE(orm::TypedQuery<ChapterLogsUserDetail>(db).Table("chapter_logs_user_details").Create(stray));

  ASSERT_TRUE(list(7).Scan(rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Extra, "feb");
  EXPECT_EQ(rows[1].Extra, "jan");
  EXPECT_EQ(*list(7).Count(), 2);
}

TEST_F(LogTables, AMissingChapterTableIsCreatedOnceForConcurrentReaders) {
  const std::string table = ChapterLogTableName(100);
  constexpr int kReaders = 8;
  auto count = [&] { return query::Use(db).ChapterLog().Table(table).Count(); };
  std::vector<Result<std::int64_t>> results(kReaders);
  std::latch start(kReaders);
  std::uint64_t before = handle->statements_sent();
  {
    std::vector<std::jthread> readers;
    for (int i = 0; i < kReaders; ++i)
      readers.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = ReadChapterLogs(db, table, count);
      });
  }
  // One statement per read and a single CREATE among them.
  EXPECT_EQ(handle->statements_sent() - before, static_cast<std::uint64_t>(kReaders + 1));
  int missing = 0;
  for (const auto& r : results) {
    if (r) {
      EXPECT_EQ(*r, 0);
    } else {
      EXPECT_TRUE(IsMissingTable(r.error())) << r.error().message;
      ++missing;
    }
  }
  EXPECT_GE(missing, 1);  // the read that found it missing still fails

  auto next = ReadChapterLogs(db, table, count);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(*next, 0);
  std::vector<std::string> indexes;
  ASSERT_TRUE(db.Raw("SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                     "AND TABLE_NAME = ?",
                     table)
                  .Scan(indexes));
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<std::string>{"PRIMARY", "channel_id", "chapter_logs_100_event_at_index",
                                               "created_chapter_event_event_at_idx", "event_difficulty_event_at_idx",
                                               "event_event_at_chapter_diff_user_idx", "event_id_event_at_idx", "idx_event_id",
                                               "server_id", "server_id_difficulty_user_id_event_id_extra_index",
                                               "user_event_ns"}));
  // The record reads the created layout by name.
  ChapterLog row;
  row.UserID = 5;
  row.EventID = 2;
  row.ChapterID = 100;
  row.Extra = "0,1";
  auto chapter = query::Use(db).ChapterLog().Table(table);
  ASSERT_TRUE(chapter.Create(row));
  auto found = chapter.Where(chapter.Extra.Like("%0%")).First();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->ServerID, 1);
  EXPECT_EQ(found->ChannelID, "0");
}

TEST_F(LogTables, AnErrorOtherThanAMissingTableCreatesNothing) {
  // The chapter's number in an unrelated error text is no missing table.
  const std::string table = ChapterLogTableName(1146);
  auto r = ReadChapterLogs(db, table, [&]() -> Result<std::int64_t> { return Fail("Error 1064: near 'chapter_logs_1146'", 1064); });
  ASSERT_FALSE(r);
  auto exists = db.HasTable(table);
  ASSERT_TRUE(exists);
  EXPECT_FALSE(*exists);
}

TEST_F(LogTables, ChatMessagesComePageByPage) {
  for (const std::string& ddl : schema::SchemaFor(query::kBackend)) ASSERT_TRUE(db.Exec(ddl));
  auto q = query::Use(db);
  auto chat = q.ChatMsgLog();
  std::vector<ChatMsgLog> rows;
  for (int i = 1; i <= 5; ++i) {
    ChatMsgLog m;
    m.PlayerID = 42;
    m.ChatChannel = i % 2 ? 2 : 3;
    m.ChatID = std::to_string(1000 + i);
    m.Content = "hello [emoji:" + std::to_string(i) + "]";
    m.SeverID = 1;
    m.CreateTime = 1700000000000 + i;
    rows.push_back(m);
  }
  ASSERT_TRUE(chat.Create(rows));
  auto of_player = chat.Where(chat.PlayerID.Eq(42), chat.ChatChannel.In({2, 3}), chat.SeverID.Eq(1)).Order(chat.ChatID.Desc());
  auto first = of_player.FindByPage(0, 2);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->total, 5);
  ASSERT_EQ(first->rows.size(), 2u);
  EXPECT_EQ(first->rows[0].ChatID, "1005");
  auto last = of_player.FindByPage(4, 2);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->total, 5);
  ASSERT_EQ(last->rows.size(), 1u);
  EXPECT_EQ(last->rows[0].ChatID, "1001");
  EXPECT_EQ(last->rows[0].Content, "hello [emoji:1]");
}

TEST_F(LogTables, DeployAndToolRestartLogsAreStoredUpdatedAndListed) {
  for (const std::string& ddl : schema::SchemaFor(query::kBackend)) ASSERT_TRUE(db.Exec(ddl));
  auto q = query::Use(db);
  auto deploys = q.ServerDeployLog();
  orm::Time now = orm::Time::FromWall(2025, 5, 6, 7, 8, 9);
  std::vector<ServerDeployLog> batch(2);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    batch[i].AdminID = 3;
    batch[i].DeployID = 11;
    batch[i].TraceID = "trace" + std::to_string(i);
    batch[i].BatchID = "batch";
    batch[i].Version = "1.2.3";
    batch[i].Extra = R"({"deployServ":["morva"]})";
    batch[i].Status = 2;
    batch[i].EndAt = orm::Time::FromWall(2005, 5, 6, 7, 8, 9);
    batch[i].CreatedAt = now;
  }
  ASSERT_TRUE(deploys.Create(batch));
  EXPECT_GT(batch[1].ID, batch[0].ID);
  // The callback: an empty message and log file leave the earlier ones.
  ServerDeployLog done;
  done.Status = 3;
  done.EndAt = now;
  auto traced = deploys.Where(deploys.TraceID.Eq("trace0")).First();
  ASSERT_TRUE(traced);
  ASSERT_TRUE(deploys.Where(deploys.ID.Eq(traced->ID)).Updates(done));
  auto page = deploys.Where(deploys.DeployID.Eq(11)).Order(deploys.ID.Desc()).FindByPage(0, 10);
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->total, 2);
  ASSERT_EQ(page->rows.size(), 2u);
  EXPECT_EQ(page->rows[0].TraceID, "trace1");
  EXPECT_EQ(page->rows[0].Status, 2);
  EXPECT_EQ(page->rows[0].EndAt, orm::Time::FromWall(2005, 5, 6, 7, 8, 9));
  EXPECT_EQ(page->rows[1].Status, 3);
  EXPECT_EQ(page->rows[1].EndAt, now);
  EXPECT_EQ(page->rows[1].PublishType, 1);
  EXPECT_EQ(page->rows[1].Extra, R"({"deployServ":["morva"]})");

  auto restarts = q.ToolsRestartLog();
  ToolsRestartLog run;
  run.Version = "v9";
  run.Username = "游客";
  run.IP = "0000:0000:0000:0000:0000:ffff:192.168.100.200";  // the longest textual IPv6 address
  run.UserAgent = "curl/8";
  run.Command = "/opt/bin/restart.sh v9";
  ASSERT_TRUE(restarts.Create(run));
  EXPECT_FALSE(run.CreatedAt.IsZero());
  ToolsRestartLog finished = run;
  finished.Stdout = "执行命令：/opt/bin/restart.sh v9\n";
  finished.Latency = 4;
  ASSERT_TRUE(restarts.Where(restarts.ID.Eq(run.ID)).Updates(finished));
  auto listed = restarts
                    .Select(restarts.ID, restarts.AdminID, restarts.CreatedAt, restarts.Username, restarts.Version, restarts.IP,
                            restarts.Command, restarts.Latency)
                    .Order(restarts.ID.Desc())
                    .FindByPage(0, 10);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->rows.size(), 1u);
  EXPECT_EQ(listed->total, 1);
  EXPECT_EQ(listed->rows[0].IP, run.IP);
  EXPECT_EQ(listed->rows[0].AdminID, 0);
  EXPECT_EQ(listed->rows[0].Latency, 4);
  EXPECT_TRUE(listed->rows[0].Stdout.empty());  // not selected
  auto view = restarts.Where(restarts.ID.Eq(run.ID)).Last();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Stdout, finished.Stdout);
  EXPECT_EQ(view->Username, "游客");
}

}  // namespace
}  // namespace plindor::model
