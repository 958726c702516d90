/*
 * Exercises UserAccount.Get against game databases that the fixture supplies. Each test plants its
 * own rows under a fresh player id, calls Get and inspects the returned code, message and data
 * object. Between them they cover a player with an account row, a player without one, and two
 * lookups that must fail.
 */
#include "plindor/service/user_account.hpp"

#include "tests/support/game_databases.hpp"

#include <gtest/gtest.h>

namespace plindor::service {
namespace {

class AccountView : public testsupport::GameDatabases {};

TEST_F(AccountView, ShowsTheAccountWithoutCredentialsAndTheSingleServerBan) {
  std::int64_t id = NewPlayerId();
  // The remainder stays below 1000000000, so it fits a signed 32-bit column while still following
  // the fresh player id; 5000000123 gives 123.
  std::int64_t acc = id % 1000000000;
  AddPlayer(2, id, acc, 2, "viewed");
  // The player's ban is 3 and the account's is 1, so a view that swapped the two would fail below.
  Sql(2, "UPDATE player_attr SET ban = 3 WHERE playerid = " + std::to_string(id));
  // Whatever shard the rule picks, the listed tables are all searched.
  Sql(0, "INSERT INTO user_account_3 (accId, nickname, password, sessionkey, ban) VALUES (" + std::to_string(acc) +
             ", 'acc-nick', 'secret-pw', 'secret-key', 1)");

  auto r = UserAccount.Get(nullptr, id);
  // ASSERT stops the test here on an error, before r.data is dereferenced.
  ASSERT_EQ(r.code, 0) << r.msg << " " << r.error;
  const auto& view = r.data->as_object();
  EXPECT_EQ(view.at("nickname").as_string(), "acc-nick");
  EXPECT_EQ(view.at("ban").to_number<int>(), 1);
  EXPECT_EQ(view.at("singleBan").to_number<int>(), 3);
  EXPECT_FALSE(view.contains("password"));
  EXPECT_FALSE(view.contains("sessionkey"));
  // Both planted credentials contain "secret", so searching the whole serialized reply also
  // catches a leak under another key.
  EXPECT_EQ(utility::ToJson(r).find("secret"), std::string::npos);
}

TEST_F(AccountView, APlayerWithoutAccountHasOnlyTheBanKeys) {
  std::int64_t id = NewPlayerId();
  // No account row is inserted for 424242, so only the player side can supply data.
  AddPlayer(1, id, 424242, 1);
  auto r = UserAccount.Get(nullptr, id);
  ASSERT_EQ(r.code, 0) << r.msg;
  EXPECT_FALSE(r.data->as_object().contains("accId"));
  EXPECT_EQ(r.data->as_object().at("singleBan").to_number<int>(), 0);
}

TEST_F(AccountView, UnknownPlayerAndServerWithoutDatabaseAreErrors) {
  auto missing = UserAccount.Get(nullptr, NewPlayerId());
  EXPECT_EQ(missing.code, 40001);
  EXPECT_EQ(missing.msg, "GetDBByUserId err");
  EXPECT_EQ(missing.error, "用户不存在");

  std::int64_t id = NewPlayerId();
  AddPlayer(1, id, 1, 7);  // line 7: no game database 7 is configured
  auto nodb = UserAccount.Get(nullptr, id);
  EXPECT_EQ(nodb.code, 40001);
  EXPECT_EQ(nodb.msg, "请选择一个有效的服务器");
}

}  // namespace
}  // namespace plindor::service
