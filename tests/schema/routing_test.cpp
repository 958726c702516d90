#include "plindor/schema/model/routing.hpp"

#include "plindor/schema/apply.hpp"
#include "plindor/schema/model/chapter_logs_user_detail.hpp"
#include "plindor/schema/model/chapter_log.hpp"
#include "plindor/schema/model/user_account.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

namespace plindor::model {
namespace {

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
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // nothing on standard output
  }
}

TEST(ChapterTables, ByEventAndChapterOrByMonth) {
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
  EXPECT_EQ(ChapterLog{}.TableName(), "chapter_logs");
  EXPECT_EQ(UserAccount{}.TableName(), "user_account");
}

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
  EXPECT_EQ(db.Scopes(TableOfYearMonth("login_logs", jan15)).TableName(), "login_logs");
  ASSERT_TRUE(db.Exec("CREATE TABLE login_logs_202501 (id INT)"));
  EXPECT_EQ(db.Scopes(TableOfYearMonth("login_logs", jan15)).TableName(), "login_logs_202501");
  // The month is that of the day asked about in +08:00: 2025-01-31 16:30 UTC is already February.
  EXPECT_EQ(db.Scopes(TableOfYearMonth("login_logs", orm::Time::FromWall(2025, 2, 1, 0, 30, 0))).TableName(), "login_logs");
  // No answer from the catalogue: the base table.
  EXPECT_EQ(orm::DB().Scopes(TableOfYearMonth("login_logs", jan15)).TableName(), "login_logs");
}

TEST_F(RoutedTables, ATypedQueryOnARoutedHandleReadsTheShard) {
  for (const std::string& ddl : schema::SchemaFor(query::kLoginShards)) ASSERT_TRUE(db.Exec(ddl));
  orm::DB routed = db.Scopes(UserAccountTable(UserAccount{}, 6));
  ASSERT_EQ(routed.TableName(), "user_account_2");
  ASSERT_TRUE(db.Exec("INSERT INTO user_account_2 (accId, openid, password) VALUES (6, 'o@wx', 'digest')"));

  auto q = query::Use(routed);
  EXPECT_EQ(q.UserAccount().TableName(), "user_account_2");
  EXPECT_EQ(q.UserAccount().AccID.Sql(), "`user_account`.`accId`");  // until rebound
  auto shard = q.UserAccount().Table(routed.TableName());
  auto found = shard.Where(shard.AccID.Eq(6)).First();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->Openid, "o@wx");

  UserAccount raw;
  ASSERT_TRUE(routed.Where("accId = ?", 6).First(raw));
  EXPECT_EQ(raw.Password, "digest");
  // The chapter rule on a missing per-chapter table reports the server's error.
  ChapterLog rec;
  rec.ChapterID = 77;
  auto chapter = query::Use(db.Scopes(ChapterLogTable(rec))).ChapterLog().Find();
  ASSERT_FALSE(chapter);
  EXPECT_NE(chapter.error().message.find("1146"), std::string::npos);
}

}  // namespace
}  // namespace plindor::model
