/*
 * Checks how records, times and periods are turned into table names, and how queries then read
 * those tables. The first tests work on names alone and need no database. Those built on
 * RoutedTables get a temporary database each, because there the answer depends on which tables
 * exist at that moment. PeriodTables adds login rows spread over month tables and the base table,
 * and its tests compare the users a period returns. The test clock is shared by the whole process,
 * so a test that fixes it has to clear it again.
 */
#include "plindor/schema/model/routing.hpp"

#include "plindor/platform/orm/ddl.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/model/chapter_logs_user_detail.hpp"
#include "plindor/schema/model/chapter_log.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "plindor/schema/model/player_channel.hpp"
#include "plindor/schema/model/login_log.hpp"
#include "plindor/schema/model/user_account.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>


namespace plindor::model {
namespace {

// The id is masked before the remainder is taken: 16385 leaves 1 and goes to shard 1, 16384 leaves
// 0 and goes to shard 4. For -1 the mask gives 16383, and 16383 mod 4 is 3, whereas a plain -1 % 4
// is -1 in C++ and would name no shard.
TEST(AccountShard, LowFourteenBitsModFourWithZeroAsFour) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {1, "user_account_1"}, {4, "user_account_4"},     {5, "user_account_1"}, {0, "user_account_4"},
      {8, "user_account_4"}, {16384, "user_account_4"}, {-1, "user_account_3"}, {16385, "user_account_1"},
      {0x7fffffffffffc002, "user_account_2"},  // only the low 14 bits decide
  };
  for (const auto& [id, want] : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(subTableI(id, "user_account"), want) << id;
    EXPECT_EQ(GetAccountTable(id, "user_account"), want) << id;
    // Fetching the text also ends the capture. It must happen in every round, since GoogleTest
    // allows one capture of a stream at a time.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // nothing on standard output
  }
}

TEST(ChapterTables, ByEventAndChapterOrByMonth) {
  // Events 12 and 13 share one table whatever the chapter; event 2 gets a table per chapter, and
  // chapter 0 is a suffix like the others.
  const std::tuple<int, int, const char*> chapters[] = {
      {12, 1005, "chapter_logs_user_details"}, {13, 7, "chapter_logs_user_details"},
      {2, 1005, "chapter_logs_1005"},           {2, 0, "chapter_logs_0"},
  };
  for (const auto& [event, chapter, want] : chapters) {
    ChapterLog rec;
    rec.EventID = event;
    rec.ChapterID = chapter;
    EXPECT_EQ(rec.ChapterInfo(), want);
  }
  // The last two times are one second apart, on either side of New Year at +08:00. In UTC both
  // fall on 2024-12-31, so a month taken in UTC would give 202412 twice. Time 0 gets the base
  // table, not a month of 1970.
  const std::pair<std::int32_t, const char*> months[] = {
      {0, "chapter_logs_user_details"},
      {1735660800, "chapter_logs_user_details_202501"},  // 2025-01-01 00:00 at +08:00
      {1735660799, "chapter_logs_user_details_202412"},
  };
  for (const auto& [at, want] : months) {
    ChapterLogsUserDetail rec;
    rec.EventAt = at;
    EXPECT_EQ(rec.TimeInfo(), want) << at;
  }
  // TableName stays the plain base name; the suffix comes from the routing rules alone.
  EXPECT_EQ(ChapterLog{}.TableName(), "chapter_logs");
  EXPECT_EQ(UserAccount{}.TableName(), "user_account");
}

TEST(MonthTables, EveryMonthAPeriodCoversInTheChinaZone) {
  using orm::Time;
  // The range from November 30 to February 1 touches its outer months for one day each and still
  // names all four. Stepping a month at a time from day 30 would meet a February 30, so the day
  // must not take part in the stepping.
  const std::tuple<Time, Time, std::vector<std::string>> cases[] = {
      {Time::FromWall(2025, 1, 15), Time::FromWall(2025, 1, 15, 23, 59, 59), {"login_logs_202501"}},
      {Time::FromWall(2024, 11, 30), Time::FromWall(2025, 2, 1), {"login_logs_202411", "login_logs_202412", "login_logs_202501", "login_logs_202502"}},
      // 2025-01-31 16:30 UTC is already February at +08:00.
      {Time::FromUnix(1738341000), Time::FromUnix(1738341000), {"login_logs_202502"}},
      // Reversed: the month of its start.
      {Time::FromWall(2025, 3, 2), Time::FromWall(2025, 1, 2), {"login_logs_202503"}},
  };
  for (const auto& [from, to, want] : cases) EXPECT_EQ(MonthTableNames("login_logs", Period{from, to}), want);
  // Without a period the month comes from the clock, which is fixed here to keep the expected name
  // constant.
  orm::SetClockForTesting([] { return orm::Time::FromWall(2025, 7, 31, 23, 0, 0); });
  EXPECT_EQ(MonthTableNames("login_logs", std::nullopt), std::vector<std::string>{"login_logs_202507"});
  orm::SetClockForTesting({});
}

TEST(Families, AMemberIsTheBaseAndASuffixOfTheFamilysForm) {
  // Each family has its own form of suffix: months must be 01 to 12 for the month tables, so
  // 202413 and 202400 fail, while changed_logs takes 2024. The base alone is no member, and
  // chapter_logs must not claim chapter_logs_user_details_202401, which merely shares its prefix.
  const struct {
    const char* base;
    const char* name;
    bool member;
  } cases[] = {
      {"chapter_logs_user_details", "chapter_logs_user_details_202401", true},
      {"chapter_logs_user_details", "chapter_logs_user_details_bak", false},
      {"chapter_logs_user_details", "chapter_logs_user_details_2024", false},
      {"chapter_logs_user_details", "chapter_logs_user_details_202413", false},
      {"chapter_logs_user_details", "chapter_logs_user_details_202400", false},
      {"chapter_logs_user_details", "chapter_logs_user_details", false},
      {"login_logs", "login_logs_202512", true},
      {"login_logs", "login_logs_202512_bak", false},
      {"chapter_logs", "chapter_logs_0", true},
      {"chapter_logs", "chapter_logs_100", true},
      {"chapter_logs", "chapter_logs_user_details_202401", false},
      {"chapter_logs", "chapter_logs_", false},
      {"chapter_logs", "chapter_logs_7x", false},
      {"user_account", "user_account_4", true},
      {"user_account", "user_account_2_bak", false},
      {"changed_logs", "changed_logs_2024", true},
      {"changed_logs", "changed_logs-old", false},
      {"changed_logs", "changed_logsx_1", false},
  };
  for (const auto& c : cases) {
    const Family* family = FamilyOf(c.base);
    // Fatal, because the next check dereferences the pointer.
    ASSERT_NE(family, nullptr) << c.base;
    EXPECT_EQ(IsMember(*family, c.name), c.member) << c.name;
  }
  EXPECT_EQ(FamilyOf("orders"), nullptr);
}

// Members are destroyed in reverse order, so the handle db goes before the temporary database db_
// it is connected to.
class RoutedTables : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = orm::Open(db_.dsn());
    ASSERT_TRUE(h) << h.error().message;
    db = orm::DB(*h);
  }
  testsupport::TempDatabase db_;
  orm::DB db;
};

TEST_F(RoutedTables, MonthTableWhenItExistsElseTheBase) {
  ASSERT_TRUE(db.Exec("CREATE TABLE login_logs (id INT)"));
  orm::Time jan15 = orm::Time::FromWall(2025, 1, 15, 12, 0, 0);
  // The same day is asked about before and after its month table is made. The second answer must
  // change, so a miss may not be remembered between look-ups.
  EXPECT_EQ(db.Scopes(TableOfYearMonth("login_logs", jan15)).TableName(), "login_logs");
  ASSERT_TRUE(db.Exec("CREATE TABLE login_logs_202501 (id INT)"));
  EXPECT_EQ(db.Scopes(TableOfYearMonth("login_logs", jan15)).TableName(), "login_logs_202501");
  // The month is that of the day asked about in +08:00: 2025-01-31 16:30 UTC is already February.
  EXPECT_EQ(db.Scopes(TableOfYearMonth("login_logs", orm::Time::FromWall(2025, 2, 1, 0, 30, 0))).TableName(), "login_logs");
  // No answer from the catalogue: the statement fails with its error, no table is guessed.
  orm::DB unlisted = orm::DB().Scopes(TableOfYearMonth("login_logs", jan15));
  // The failed look-up is stored in the handle the scope returns, where later statements find it.
  ASSERT_NE(unlisted.error(), nullptr);
  EXPECT_EQ(unlisted.error()->message, "sql: no database handle");
  EXPECT_NE(unlisted.TableName(), "login_logs");
}

TEST_F(RoutedTables, ATypedQueryOnARoutedHandleReadsTheShard) {
  for (const std::string& ddl : schema::SchemaFor(query::kLoginShards)) ASSERT_TRUE(db.Exec(ddl));
  // 6 mod 4 is 2, hence user_account_2.
  orm::DB routed = db.Scopes(UserAccountTable(UserAccount{}, 6));
  ASSERT_EQ(routed.TableName(), "user_account_2");
  ASSERT_TRUE(db.Exec("INSERT INTO user_account_2 (accId, openid, password) VALUES (6, 'o@wx', 'digest')"));

  auto q = query::Use(routed);
  EXPECT_EQ(q.UserAccount().TableName(), "user_account_2");
  EXPECT_EQ(q.UserAccount().AccID.Sql(), "`user_account`.`accId`");  // until rebound
  // The routed handle changes the table that is read but not the name in front of the typed
  // columns. Without this rebinding the condition would refer to user_account in a statement that
  // reads user_account_2.
  auto shard = q.UserAccount().Table(routed.TableName());
  auto found = shard.Where(shard.AccID.Eq(6)).First();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->Openid, "o@wx");

  UserAccount raw;
  // A condition written as text has no table name in front of its column, so it needs no
  // rebinding.
  ASSERT_TRUE(routed.Where("accId = ?", 6).First(raw));
  EXPECT_EQ(raw.Password, "digest");
  // The chapter rule on a missing per-chapter table reports the server's error.
  ChapterLog rec;
  rec.ChapterID = 77;
  auto chapter = query::Use(db.Scopes(ChapterLogTable(rec))).ChapterLog().Find();
  ASSERT_FALSE(chapter);
  // 1146 is MySQL's error number for a table that does not exist.
  EXPECT_NE(chapter.error().message.find("1146"), std::string::npos);
}

TEST_F(RoutedTables, FamilyLookUpsLeaveOutTablesOfNoFamilysForm) {
  for (const char* t : {"chapter_logs_user_details", "chapter_logs_user_details_202401", "chapter_logs_user_details_202402",
                        "chapter_logs_user_details_bak", "chapter_logs_0", "chapter_logs_old", "changed_logs",
                        "changed_logs_202401", "changed_logs-old", "login_logs_202401_copy", "orders_bak"})
    ASSERT_TRUE(db.Exec(std::string("CREATE TABLE `") + t + "` (id BIGINT PRIMARY KEY, note TEXT)"));
  EXPECT_EQ(ChapterLogsUserDetailTables(db).value(),
            (std::vector<std::string>{"chapter_logs_user_details_202401", "chapter_logs_user_details_202402"}));
  // This list includes the base table, unlike the one for chapter_logs_user_details above.
  EXPECT_EQ(ChangedLogTables(db).value(), (std::vector<std::string>{"changed_logs", "changed_logs_202401"}));
  EXPECT_EQ(FamilyTables(db, *FamilyOf("chapter_logs")).value(), std::vector<std::string>{"chapter_logs_0"});
  // What start-up names: a family's look-alikes, not other tables.
  EXPECT_EQ(LeftOutOfFamilies(db).value(), (std::vector<std::string>{"changed_logs-old", "chapter_logs_old",
                                                                     "chapter_logs_user_details_bak",
                                                                     "login_logs_202401_copy"}));
  // An empty list would read as no look-alikes found, so a failed look-up has to stay
  // distinguishable from it.
  EXPECT_FALSE(LeftOutOfFamilies(orm::DB()));
}

TEST_F(RoutedTables, ATableNotMadeYetReadsAsNoRowsAndAFailedLookUpIsAnError) {
  ASSERT_TRUE(db.Exec(orm::CreateTableSql(PlayerChannel::Meta())));
  // Runs the same join, filter and distinct count whether or not the chapter table exists, so the
  // caller needs no branch for a missing table.
  auto count = [&](const std::string& table) -> Result<std::int64_t> {
    auto t = TableOrNoRows<ChapterLog>(db, table);
    if (!t) return std::unexpected(t.error());
    auto pc = query::Use(db).PlayerChannel();
    return t->LeftJoin(pc, t->UserID.EqCol(pc.Playerid))
        .Where(t->EventID.Eq(11), pc.ChannelID.Eq(std::string("0")))
        .Distinct(t->UserID)
        .Count();
  };
  auto none = count("chapter_logs_0");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(*none, 0);
  ASSERT_TRUE(db.Exec(ChapterLogTableSql("chapter_logs_0")));
  // Both users have event 11, but only user 5 gets a channel row. For user 6 the left join yields
  // a null channel, which the condition on '0' drops, so the count is 1.
  ASSERT_TRUE(db.Exec("INSERT INTO chapter_logs_0 (user_id, event_id, chapter_id, room_id, user_created_at, event_at, "
                      "event_at_ns) VALUES (5, 11, 0, 0, 0, 0, 1), (6, 11, 0, 0, 0, 0, 2)"));
  ASSERT_TRUE(db.Exec("INSERT INTO player_channel (playerid, channel_id) VALUES (5, '0')"));
  EXPECT_EQ(count("chapter_logs_0").value(), 1);
  // A table known to be missing means no rows; not being able to ask is an error.
  EXPECT_FALSE(TableOrNoRows<ChapterLog>(orm::DB(), "chapter_logs_0"));
}

// Rows of login_logs months: January and February have tables, March does not.
class PeriodTables : public RoutedTables {
 protected:
  // The base SetUp comes first because it opens the db that the statements here use.
  void SetUp() override {
    RoutedTables::SetUp();
    for (const char* t : {"login_logs", "login_logs_202501", "login_logs_202502"})
      ASSERT_TRUE(db.Exec(orm::CreateTableSql(LoginLog::Meta(), t)));
    Add("login_logs_202501", 1, orm::Time::FromWall(2025, 1, 15, 10, 0, 0));
    Add("login_logs_202501", 2, orm::Time::FromWall(2025, 1, 25));
    Add("login_logs_202502", 3, orm::Time::FromWall(2025, 2, 5));
    Add("login_logs_202502", 4, orm::Time::FromWall(2025, 2, 20));
    Add("login_logs", 5, orm::Time::FromWall(2025, 3, 3));
    Add("login_logs", 6, orm::Time::FromWall(2025, 1, 15, 11, 0, 0));  // written before January had a table
  }
  // Clearing the clock here also covers tests that leave early through a failed ASSERT.
  void TearDown() override { orm::SetClockForTesting({}); }

  void Add(const std::string& table, std::int64_t user, orm::Time at) {
    LoginLog row;
    row.UserID = user;
    row.EventID = 5;
    row.EventAt = static_cast<std::int32_t>(at.Unix());
    ASSERT_TRUE(orm::TypedQuery<LoginLog>(db).Table(table).Create(row));
  }
  // The players of the period's tables with a login inside the period, newest first.
  std::vector<std::int64_t> Users(const std::optional<Period>& period) {
    // Stays empty when there is no period, so the chosen table is then read whole.
    TableFilter<LoginLog> within;
    if (period)
      within = [&](const orm::TypedQuery<LoginLog>& t) {
        // The condition is built on the query passed in, so it uses that query's own column.
        // Between counts both ends.
        return t.Where(t.EventAt.Between(static_cast<std::int32_t>(period->from.Unix()), static_cast<std::int32_t>(period->to.Unix())));
      };
    auto logins = query::Use(db).LoginLog();
    std::vector<LoginLog> rows;
    // The order applies to the merged rows, not to one month at a time, so users from different
    // tables interleave by time.
    auto r = OverPeriod<LoginLog>(db, period, within).Order({logins.EventAt.Desc()}).Scan(rows);
    EXPECT_TRUE(r) << r.error().message;
    std::vector<std::int64_t> users;
    for (const LoginLog& row : rows) users.push_back(row.UserID);
    return users;
  }
};

TEST_F(PeriodTables, ADayOfAnEarlierMonthReadsThatMonthsTable) {
  // The clock stands in March, so a read that ignored the period would end in the base table and
  // return users 5 and 6.
  orm::SetClockForTesting([] { return orm::Time::FromWall(2025, 3, 10); });
  Period jan15{orm::Time::FromWall(2025, 1, 15), orm::Time::FromWall(2025, 1, 15, 23, 59, 59)};
  EXPECT_EQ(TablesOfPeriod(db, "login_logs", jan15).value(), std::vector<std::string>{"login_logs_202501"});
  // User 6 also logged in on January 15, but that row is in the base table, which is not consulted
  // once January has its own.
  EXPECT_EQ(Users(jan15), std::vector<std::int64_t>{1});
}

TEST_F(PeriodTables, ARangeMergesTheMonthsItCoversAndAMissingMonthReadsTheBase) {
  Period jan_feb{orm::Time::FromWall(2025, 1, 20), orm::Time::FromWall(2025, 2, 10)};
  // Users 1 (January 15) and 4 (February 20) are in the tables read but outside the range.
  EXPECT_EQ(Users(jan_feb), (std::vector<std::int64_t>{3, 2}));
  Period feb_apr{orm::Time::FromWall(2025, 2, 15), orm::Time::FromWall(2025, 4, 30)};
  // March and April both lack a table and both fall back to the base, which is listed once; listed
  // twice, it would return user 5 twice.
  EXPECT_EQ(TablesOfPeriod(db, "login_logs", feb_apr).value(),
            (std::vector<std::string>{"login_logs_202502", "login_logs"}));
  EXPECT_EQ(Users(feb_apr), (std::vector<std::int64_t>{5, 4}));
  // A count over the merged months.
  auto n = OverPeriod<LoginLog>(db, Period{orm::Time::FromWall(2025, 1, 1), orm::Time::FromWall(2025, 2, 28)}).Count();
  ASSERT_TRUE(n) << n.error().message;
  // No filter is given, so the period only picks the tables, and all four rows of January and
  // February count.
  EXPECT_EQ(*n, 4);
}

TEST_F(PeriodTables, NoPeriodReadsTheCurrentMonth) {
  orm::SetClockForTesting([] { return orm::Time::FromWall(2025, 2, 3); });
  EXPECT_EQ(Users(std::nullopt), (std::vector<std::int64_t>{4, 3}));
  orm::SetClockForTesting([] { return orm::Time::FromWall(2025, 3, 10); });
  // March has no table, so the base is read without a time filter, and user 6's January row comes
  // along after user 5's.
  EXPECT_EQ(Users(std::nullopt), (std::vector<std::int64_t>{5, 6}));
  // No answer from the catalogue: its error, for the list and for the merged read alike.
  Period jan_feb{orm::Time::FromWall(2025, 1, 1), orm::Time::FromWall(2025, 2, 1)};
  auto unlisted = TablesOfPeriod(orm::DB(), "login_logs", jan_feb);
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error().message, "sql: no database handle");
  orm::DB merged = OverPeriod<LoginLog>(orm::DB(), jan_feb);
  // The merged read returns a handle rather than a result, so its error is carried inside the
  // handle.
  ASSERT_NE(merged.error(), nullptr);
  EXPECT_EQ(merged.error()->message, "sql: no database handle");
}

}  // namespace
}  // namespace plindor::model
