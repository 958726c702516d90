// The players of a channel filter over a real back-end database.
#include "plindor/service/core/player_channel.hpp"

#include "tests/service/admin_databases.hpp"

namespace plindor::service {
namespace {

class PlayerChannelTest : public AdminDatabases {};

TEST_F(PlayerChannelTest, EachFormOfTheFilterPicksItsPlayers) {
  Sql("INSERT INTO {db}.channel (id, type, channel_id, name, updated_at, created_at) VALUES "
      "(1, 1, 'wx1', 'a', NOW(), NOW()), (2, 4, 'dy1', 'b', NOW(), NOW()), (3, 1, '12', 'c', NOW(), NOW())");
  Sql("INSERT INTO {db}.player_channel (id, playerid, channel_id) VALUES "
      "(1, 11, 'wx1'), (2, 12, 'dy1'), (3, 13, '0'), (4, 14, '12'), (5, 11, 'wx1'), (6, 15, '1')");
  struct Case {
    std::string filter;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"", {11, 12, 13, 14, 11, 15}},
      {"1", {11, 12, 14, 11}},
      {"2", {11, 14, 11}},
      {"3", {12}},
      {"0", {13}},
      {"12", {14}},
      {"wx", {}},
  };
  for (const auto& k : cases) {
    auto read = PlayerChannel.PlayerIds(orm::Context(), k.filter);
    ASSERT_TRUE(read) << k.filter;
    std::vector<std::int64_t> ids = *read;
    std::sort(ids.begin(), ids.end());
    auto want = k.ids;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want) << "filter \"" << k.filter << "\"";
  }

  // A group without channels matches nobody; a failed query is the error, never "no players".
  Sql("DELETE FROM {db}.channel WHERE type = 4");
  EXPECT_TRUE(PlayerChannel.PlayerIds(orm::Context(), "3")->empty());
  Sql("DROP TABLE {db}.player_channel");
  auto failed = PlayerChannel.PlayerIds(orm::Context(), "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, 1146) << failed.error().message;  // no such table
}

}  // namespace
}  // namespace plindor::service
