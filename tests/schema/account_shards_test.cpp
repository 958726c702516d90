// Login accounts across the shard tables the login schema lists: look-ups, bans into every
// shard, the ban states of many accounts, and the errors of a shard list that cannot be read.
#include "plindor/schema/account_shards.hpp"

#include "plindor/platform/orm/orm.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace plindor::schema {
namespace {

class AccountShards : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = orm::Open(db_.dsn());
    ASSERT_TRUE(h) << h.error().message;
    ldb = orm::DB(*h);
    for (const std::string& ddl : SchemaFor(query::kLoginShards)) ASSERT_TRUE(ldb.Exec(ddl));
  }
  void Account(const char* table, std::int64_t acc_id, const std::string& openid) {
    ASSERT_TRUE(ldb.Exec(std::string("INSERT INTO ") + table + " (accId, openid, ban) VALUES (?, ?, 0)", acc_id, openid));
  }
  std::vector<std::int32_t> BansOf(std::int64_t acc_id) {
    std::vector<std::int32_t> bans;
    for (const char* t : {"user_account_1", "user_account_2", "user_account_3", "user_account_4", "user_account_2_bak"}) {
      std::vector<std::int32_t> in;
      auto has = ldb.HasTable(t);
      if (!has || !*has) continue;
      EXPECT_TRUE(ldb.Raw(std::string("SELECT ban FROM ") + t + " WHERE accId = ?", acc_id).Scan(in));
      bans.insert(bans.end(), in.begin(), in.end());
    }
    return bans;
  }
  testsupport::TempDatabase db_{"login"};
  orm::DB ldb;
};

TEST_F(AccountShards, TheListNamesTheNumberedTablesOfTheLoginSchema) {
  // A copy, the base name alone and a look-alike are no shards; a shard past the fourth is one.
  for (const char* copy : {"user_account_2_bak", "user_account", "user_account_x1", "user_account_12"})
    ASSERT_TRUE(ldb.Exec(std::string("CREATE TABLE ") + copy + " LIKE user_account_2"));
  auto tables = AccountTables(ldb);
  ASSERT_TRUE(tables) << tables.error().message;
  EXPECT_EQ(*tables, (std::vector<std::string>{"user_account_1", "user_account_12", "user_account_2", "user_account_3",
                                               "user_account_4"}));
  EXPECT_EQ(LoginSchemaName(ldb), db_.name());  // from the DSN
  EXPECT_EQ(LoginSchemaName(orm::DB()), "morvaaccount1");
  EXPECT_EQ(GameSchemaName(orm::DB()), "morva");
}

TEST_F(AccountShards, ABanIsWrittenIntoEveryListedShard) {
  ASSERT_TRUE(ldb.Exec("CREATE TABLE user_account_2_bak LIKE user_account_2"));
  Account("user_account_2", 6, "a@wx");
  Account("user_account_3", 6, "b@wx");  // a stray copy in another shard
  Account("user_account_2_bak", 6, "a@wx");  // an operator's copy: no shard, left as it is
  Account("user_account_2", 10, "c@wx");
  // Whether a row of the account is in place: a repeated ban changes no row and still stands.
  struct Case {
    std::int64_t acc_id;
    std::int32_t ban;
    bool found;
    std::vector<std::int32_t> bans_of_6;
  } cases[] = {{6, 3, true, {3, 3, 0}}, {6, 3, true, {3, 3, 0}}, {99, 1, false, {3, 3, 0}}, {6, 0, true, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.acc_id << " ban " << c.ban);
    auto banned = BanAccount(ldb, c.acc_id, c.ban);
    ASSERT_TRUE(banned) << banned.error().message;
    EXPECT_EQ(*banned, c.found);
    EXPECT_EQ(BansOf(6), c.bans_of_6);
    EXPECT_EQ(BansOf(10), (std::vector<std::int32_t>{0}));
  }

  auto found = FindListedAccount(ldb, 10);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->table, "user_account_2");
  EXPECT_EQ((*found)->account.Openid, "c@wx");
  auto none = FindListedAccount(ldb, 99);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST_F(AccountShards, BanStatesComeFromEachAccountsComputedShard) {
  Account("user_account_1", 1, "a");
  Account("user_account_1", 16385, "b");
  Account("user_account_4", 8, "c");
  Account("user_account_1", 8, "stray");  // not the computed shard of 8: never read
  ASSERT_TRUE(ldb.Exec("UPDATE user_account_1 SET ban = 2 WHERE accId IN (16385, 8)"));
  ASSERT_TRUE(ldb.Exec("UPDATE user_account_4 SET ban = 5 WHERE accId = 8"));
  auto bans = AccountBans(ldb, {1, 16385, 8, 7});
  ASSERT_TRUE(bans) << bans.error().message;
  EXPECT_EQ(*bans, (std::map<std::int64_t, std::int32_t>{{1, 0}, {16385, 2}, {8, 5}}));
}

TEST_F(AccountShards, AnUnreadableListIsAnErrorNotAnEmptyList) {
  Account("user_account_2", 6, "a@wx");
  orm::Context gone = orm::Context::WithCancel();
  gone.Cancel();
  orm::DB cut = ldb.WithContext(gone);
  EXPECT_FALSE(AccountTables(cut));
  auto ban = BanAccount(cut, 6, 1);
  ASSERT_FALSE(ban);
  EXPECT_EQ(ban.error().message, "context canceled");
  EXPECT_FALSE(FindListedAccount(cut, 6));
  EXPECT_EQ(BansOf(6), (std::vector<std::int32_t>{0}));

  // A login schema without shards: the look-up finds nothing, a ban is refused.
  testsupport::TempDatabase empty("login_empty");
  auto h = orm::Open(empty.dsn());
  ASSERT_TRUE(h);
  orm::DB bare(*h);
  auto nothing = FindListedAccount(bare, 6);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->has_value());
  EXPECT_FALSE(BanAccount(bare, 6, 1));
}

TEST(AccountSchema, TheGameSchemaKeepsAnUnshardedCopy) {
  auto has = [](const std::vector<std::string>& ddl, const char* table) {
    return std::any_of(ddl.begin(), ddl.end(), [&](const std::string& s) { return s.find(table) != std::string::npos; });
  };
  auto game = SchemaFor(query::kGame), login = SchemaFor(query::kLoginShards);
  EXPECT_TRUE(has(game, "EXISTS `user_account` ("));
  EXPECT_FALSE(has(game, "`user_account_1`"));
  EXPECT_FALSE(has(login, "EXISTS `user_account` ("));
  EXPECT_TRUE(has(login, "`user_account_4`"));
}

}  // namespace
}  // namespace plindor::schema
