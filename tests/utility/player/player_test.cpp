/*
 * Checks the lookups that find a player, the player's server and account, and the decoding of role
 * ids. The player lookups scan the game databases in order and stop at the first row or the first
 * failure, so a database error is not reported as a missing player. The batch lookup is compared
 * id by id with the single one, which keeps their rules the same. Accounts live in numbered shard
 * tables instead, and role ids are decoded without any database.
 */
#include "plindor/utility/player/player.hpp"

#include "tests/support/game_databases.hpp"

#include <gtest/gtest.h>

namespace plindor::player {
namespace {

class PlayerLookups : public testsupport::GameDatabases {};

TEST_F(PlayerLookups, APlayerOfTheSecondDatabaseIsFoundByIdAndOpenId) {
  std::int64_t id = NewPlayerId();
  AddPlayer(2, id, 77, 2, "second", "o-" + std::to_string(id) + "@wx");

  auto attr = GetAttrByUserId(id);
  ASSERT_TRUE(attr) << attr.error().message;
  EXPECT_EQ(attr->NickName, "second");
  EXPECT_EQ(GetDBByPlayerAttr(*attr), 2);
  // value_or(-1) turns a failed lookup into a number that no expectation here uses, so a failure
  // shows as a mismatch.
  EXPECT_EQ(GetServerIDByUserId(id).value_or(-1), 2);
  EXPECT_EQ(GetDBByUserId(id).value_or(-1), 2);
  EXPECT_EQ(GetAccIDByUserId(id).value_or(-1), 77);
  EXPECT_EQ(GetAccIDByOpenId("o-" + std::to_string(id) + "@wx").value_or(-1), 77);
}

TEST_F(PlayerLookups, AMissingPlayerIsUserNotFoundEverywhere) {
  // A success is turned into a text that differs from the error message, so an unexpected hit
  // fails the comparison instead of reading an error that is not there.
  auto text = [](const auto& r) { return r ? std::string("<found>") : r.error().message; };
  std::int64_t id = NewPlayerId();
  EXPECT_EQ(text(GetAttrByUserId(id)), "用户不存在");
  EXPECT_EQ(text(GetServerIDByUserId(id)), "用户不存在");
  EXPECT_EQ(text(GetDBByUserId(id)), "用户不存在");
  EXPECT_EQ(text(GetAccIDByUserId(id)), "用户不存在");
  EXPECT_EQ(text(GetAccIDByOpenId("nobody@wx")), "用户不存在");
}

// A line of 0 is a number to GetServerIDByUserId but no server to GetDBByUserId; a line with no
// configured game database is still the player's server (the GM subject needs no database).
TEST_F(PlayerLookups, ServerNumbersAreTheRowsLine) {
  std::int64_t zero = NewPlayerId(), far = NewPlayerId();
  AddPlayer(1, zero, 1, 0);
  AddPlayer(1, far, 1, 9);
  EXPECT_EQ(GetServerIDByUserId(zero).value_or(-1), 0);
  ASSERT_FALSE(GetDBByUserId(zero));
  EXPECT_EQ(GetDBByUserId(zero).error().message, "用户不存在");
  EXPECT_EQ(GetDBByUserId(far).value_or(-1), 9);
}

TEST_F(PlayerLookups, AFailingDatabaseEndsTheScan) {
  std::int64_t id = NewPlayerId();
  AddPlayer(2, id, 5, 2);
  // The player exists in database 2, but the scan meets the broken database 1 first and must
  // return its error, 1146 for the dropped table, without going on.
  Sql(1, "DROP TABLE player_attr");
  auto attr = GetAttrByUserId(id);
  ASSERT_FALSE(attr);
  EXPECT_NE(attr.error().message.find("1146"), std::string::npos) << attr.error().message;
}

// The batch answers for each player what GetDBByUserId answers: the first database holding the
// player wins, a line of 0 and a player found nowhere are "用户不存在".
TEST_F(PlayerLookups, ServersOfManyPlayersAtOnce) {
  std::int64_t first = NewPlayerId(), second = NewPlayerId(), both = NewPlayerId(), zero = NewPlayerId(),
               nowhere = NewPlayerId();
  AddPlayer(1, first, 1, 1);
  AddPlayer(2, second, 2, 2);
  AddPlayer(1, both, 3, 7);
  AddPlayer(2, both, 3, 2);
  AddPlayer(2, zero, 4, 0);
  auto text = [](const Result<std::int64_t>& r) { return r ? std::to_string(*r) : r.error().message; };
  // The first id is listed twice, so six ids give five entries in the answer.
  std::vector<std::int64_t> ids{first, second, both, zero, nowhere, first};
  auto servers = GetDBsByUserIds(ids);
  ASSERT_EQ(servers.size(), 5u);
  for (std::int64_t id : ids) EXPECT_EQ(text(servers.at(id)), text(GetDBByUserId(id))) << id;
  EXPECT_EQ(text(servers.at(both)), "7");
  EXPECT_EQ(text(servers.at(zero)), "用户不存在");
  EXPECT_EQ(text(servers.at(nowhere)), "用户不存在");

  // A failing database is the answer of every player not found before it.
  Sql(2, "DROP TABLE player_attr");
  // Database 1 is still intact, so players found there keep their answer. The scan for the rest
  // reaches database 2 and gets its error, even for a player who is in no database.
  auto failed = GetDBsByUserIds(ids);
  EXPECT_EQ(text(failed.at(first)), "1");
  EXPECT_NE(text(failed.at(second)).find("1146"), std::string::npos) << text(failed.at(second));
  EXPECT_NE(text(failed.at(nowhere)).find("1146"), std::string::npos);
}

TEST_F(PlayerLookups, AccountsAreReadFromTheirShard) {
  Sql(0, "INSERT INTO user_account_1 (accId, openid) VALUES (5, 'five@wx')");
  Sql(0, "INSERT INTO user_account_4 (accId, openid) VALUES (16384, 'big@wx')");
  Sql(0, "INSERT INTO user_account_2 (accId, openid) VALUES (5, 'wrong shard')");
  ::testing::internal::CaptureStdout();  // the shard rule prints the table it picks
  // Id 5 also has a row in user_account_2, so reading the wrong shard would return "wrong shard"
  // instead of failing quietly.
  auto five = GetAccountByAccId(5);
  auto big = GetAccountByAccId(16384);
  auto none = GetAccountByAccId(6);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(five && big);
  EXPECT_EQ(five->Openid, "five@wx");
  EXPECT_EQ(big->Openid, "big@wx");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "账号不存在");
}

// Digits are taken from the right: one for Break, three for Level, one for Evolution, then three
// that appear just in ID, and the rest is Type. 1023456789 splits into 10, 234, 5, 678 and 9.
// Leading zeros drop out, so 007 is level 7. The length must be counted in digits, since a minus
// sign would make eight digits look like nine.
TEST(RoleData, DecodesNineAndTenDigitIds) {
  struct Case {
    std::int64_t id;
    std::optional<RoleData> want;
  } cases[] = {
      {123456789, RoleData{123456789, 1, 5, 678, 9}},
      {1023456789, RoleData{1023456789, 10, 5, 678, 9}},
      {100050079, RoleData{100050079, 1, 5, 7, 9}},
      {12345678, std::nullopt},
      {0, std::nullopt},
      {-12345678, std::nullopt},  // nine characters with the sign
      {-123456789, std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto got = GetRoleData(c.id);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    // Both sides are empty here, as the assertion above has matched them, so there are no fields
    // to compare.
    if (!got) continue;
    EXPECT_EQ(got->ID, c.want->ID);
    EXPECT_EQ(got->Type, c.want->Type);
    EXPECT_EQ(got->Evolution, c.want->Evolution);
    EXPECT_EQ(got->Level, c.want->Level);
    EXPECT_EQ(got->Break, c.want->Break);
  }
}

}  // namespace
}  // namespace plindor::player
