#include "plindor/data/user_cache.hpp"

#include "plindor/data/lock.hpp"
#include "tests/support/game_databases.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace plindor::data {
namespace {

class PlayerCache : public testsupport::GameDatabases {
 protected:
  void Rename(int which, std::int64_t id, const std::string& nick) {
    Sql(which, "UPDATE player_attr SET nickName = '" + nick + "' WHERE playerid = " + std::to_string(id));
  }
};

TEST_F(PlayerCache, APlayerIsReadOnceAndEachCacheKeepsItsOwnReading) {
  std::int64_t id = NewPlayerId();
  AddPlayer(2, id, 1, 2, "first");
  PlayerRef a = GetUser(id);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->NickName, "first");
  Rename(2, id, "second");
  EXPECT_EQ(GetUser(id), a);  // no new reading
  PlayerRef b = GetUserToSyncMap(id);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->NickName, "second");
  Rename(2, id, "third");
  EXPECT_EQ(GetUserToSyncMap(id)->NickName, "second");
  EXPECT_EQ(GetUser(id)->NickName, "first");
}

TEST_F(PlayerCache, AMissIsNotCached) {
  std::int64_t id = NewPlayerId();
  EXPECT_FALSE(GetUser(id));
  EXPECT_FALSE(GetUserToSyncMap(id));
  AddPlayer(1, id, 1, 1, "late");
  ASSERT_TRUE(GetUser(id));
  EXPECT_EQ(GetUserToSyncMap(id)->NickName, "late");
  EXPECT_FALSE(GetUser(0));
  EXPECT_FALSE(GetUserToSyncMap(0));
}

TEST_F(PlayerCache, NickNamesComeFromTheCacheOrTheFirstDatabaseAndStayCached) {
  std::int64_t cached = NewPlayerId(), both = NewPlayerId(), second = NewPlayerId(), nowhere = NewPlayerId();
  AddPlayer(1, cached, 1, 1, "cached");
  ASSERT_TRUE(GetUserToSyncMap(cached));
  Rename(1, cached, "renamed");
  AddPlayer(2, both, 1, 2, "in-two");
  AddPlayer(1, both, 1, 1, "in-one");
  AddPlayer(2, second, 1, 2, "second");

  auto names = GetNickNames({second, cached, 0, both, nowhere, second});
  EXPECT_EQ(names, (std::unordered_map<std::int64_t, std::string>{
                       {cached, "cached"}, {both, "in-one"}, {second, "second"}}));
  Rename(2, second, "later");
  EXPECT_EQ(GetNickNames({second}).at(second), "second") << "the first reading is kept";
  EXPECT_EQ(GetUserToSyncMap(second)->NickName, "later") << "a record is read apart from the nicknames";
  AddPlayer(1, nowhere, 1, 1, "arrived");
  EXPECT_EQ(GetNickNames({nowhere}).at(nowhere), "arrived") << "a miss was not cached";

  // More players than one read takes: the last of them comes from a later read.
  std::vector<std::int64_t> many;
  for (int i = 0; i < 5000; ++i) many.push_back(NewPlayerId());
  std::int64_t last = NewPlayerId();
  AddPlayer(2, last, 1, 2, "last");
  many.push_back(last);
  many.push_back(both);
  EXPECT_EQ(GetNickNames(many), (std::unordered_map<std::int64_t, std::string>{{both, "in-one"}, {last, "last"}}));

  // A failing game database leaves only its own players out.
  std::int64_t first = NewPlayerId();
  AddPlayer(1, first, 1, 1, "first");
  Sql(2, "RENAME TABLE player_attr TO player_attr_away");
  names = GetNickNames({first, both, NewPlayerId()});
  Sql(2, "RENAME TABLE player_attr_away TO player_attr");
  EXPECT_EQ(names, (std::unordered_map<std::int64_t, std::string>{{first, "first"}, {both, "in-one"}}));
  EXPECT_TRUE(GetNickNames({}).empty());
}

// A player in two databases while the first fails: the second's row is no answer, and none is
// kept for later.
TEST_F(PlayerCache, NickNamesStopAtAFailingDatabaseAndKeepNothingOfIt) {
  std::int64_t twice = NewPlayerId(), later = NewPlayerId();
  AddPlayer(1, twice, 1, 1, "in-one");
  AddPlayer(2, twice, 1, 2, "in-two");
  AddPlayer(2, later, 1, 2, "in-two-only");
  Sql(1, "RENAME TABLE player_attr TO player_attr_away");
  auto names = GetNickNames({twice, later});
  Sql(1, "RENAME TABLE player_attr_away TO player_attr");
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(GetNickNames({twice, later}),
            (std::unordered_map<std::int64_t, std::string>{{twice, "in-one"}, {later, "in-two-only"}}));
}

TEST_F(PlayerCache, AFailedQueryGivesNothingAndCachesNothing) {
  std::int64_t id = NewPlayerId();
  AddPlayer(2, id, 1, 2);
  Sql(1, "RENAME TABLE player_attr TO player_attr_away");
  EXPECT_FALSE(GetUser(id));
  Sql(1, "RENAME TABLE player_attr_away TO player_attr");
  EXPECT_TRUE(GetUser(id));
}

TEST_F(PlayerCache, GetUsersGivesCachedPlayersFirstThenOneReadOfTheServer) {
  std::int64_t cached1 = NewPlayerId(), cached2 = NewPlayerId(), fresh = NewPlayerId(), elsewhere = NewPlayerId();
  AddPlayer(1, cached1, 1, 1, "c1");
  AddPlayer(2, cached2, 1, 2, "c2");
  AddPlayer(2, fresh, 1, 2, "f");
  AddPlayer(1, elsewhere, 1, 1, "e");
  ASSERT_TRUE(GetUser(cached1) && GetUser(cached2));

  EXPECT_TRUE(GetUsers({}, 2).empty());
  auto got = GetUsers({fresh, cached2, elsewhere, cached1}, 2);
  std::vector<std::string> names;
  for (const PlayerRef& p : got) names.push_back(p->NickName);
  // elsewhere is in server 1's database, which GetUsers does not ask.
  EXPECT_EQ(names, (std::vector<std::string>{"c2", "c1", "f"}));

  // The row read by GetUsers now answers GetUser without a query.
  Rename(2, fresh, "renamed");
  EXPECT_EQ(GetUser(fresh)->NickName, "f");
  // Every id cached: request order, no query even with the table gone.
  Sql(2, "RENAME TABLE player_attr TO player_attr_away");
  got = GetUsers({cached1, fresh}, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->NickName, "c1");
  // One id to read and a failing query: nothing at all, cached ones included.
  EXPECT_TRUE(GetUsers({cached1, NewPlayerId()}, 2).empty());
}

TEST_F(PlayerCache, GetUsersOfAServerWithoutADatabaseIsEmpty) {
  std::int64_t cached = NewPlayerId();
  AddPlayer(1, cached, 1, 1);
  ASSERT_TRUE(GetUser(cached));
  for (std::int64_t server : {7LL, 0LL, -1LL, 1LL << 40}) {
    EXPECT_TRUE(GetUsers({cached, NewPlayerId()}, server).empty()) << server;
  }
  EXPECT_EQ(GetUsers({cached}, 7).size(), 1u);  // nothing to read: the cache answers
}

TEST_F(PlayerCache, ManyThreadsShareOneRecord) {
  std::int64_t id = NewPlayerId();
  AddPlayer(2, id, 1, 2, "shared");
  std::vector<std::future<PlayerRef>> first, later;
  for (int i = 0; i < 8; ++i) first.push_back(std::async(std::launch::async, [id] { return GetUser(id); }));
  for (auto& f : first) {
    PlayerRef p = f.get();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->NickName, "shared");
  }
  PlayerRef kept = GetUser(id);
  Rename(2, id, "changed");
  for (int i = 0; i < 16; ++i)
    later.push_back(std::async(std::launch::async, [id] {
      PlayerRef last;
      for (int n = 0; n < 200; ++n) last = GetUser(id);
      return last;
    }));
  for (auto& f : later) EXPECT_EQ(f.get(), kept);
}

TEST_F(PlayerCache, ALookUpWaitsForTheNoticeSaveHoldingTheLock) {
  std::int64_t id = NewPlayerId();
  AddPlayer(1, id, 1, 1);
  ASSERT_TRUE(GetUser(id));
  std::atomic<bool> done{false};
  std::unique_lock save(Lock());
  std::thread reader([&] {
    EXPECT_TRUE(GetUser(id));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  save.unlock();
  reader.join();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace plindor::data
