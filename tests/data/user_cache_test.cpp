#include "plindor/data/user_cache.hpp"

#include "plindor/config/db.hpp"
#include "plindor/data/lock.hpp"
#include "tests/support/game_databases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace plindor::data {
namespace {

// The player, or null when absent; a failed read fails the test.
PlayerRef User(std::int64_t id) {
  auto user = GetUser(id);
  EXPECT_TRUE(user) << user.error().message;
  return user.value_or(nullptr);
}

std::unordered_map<std::int64_t, std::string> Nicks(const std::vector<std::int64_t>& ids) {
  auto nicks = GetNickNames(ids);
  EXPECT_TRUE(nicks) << nicks.error().message;
  return nicks.value_or(std::unordered_map<std::int64_t, std::string>{});
}

std::vector<PlayerRef> Users(const std::vector<std::int64_t>& ids, std::int64_t server) {
  auto users = GetUsers(ids, server);
  EXPECT_TRUE(users) << users.error().message;
  return users.value_or(std::vector<PlayerRef>{});
}

class PlayerCache : public testsupport::GameDatabases {
 protected:
  void SetUp() override {
    GameDatabases::SetUp();
    SetMissClockForTest([this] { return now_; });
  }
  void TearDown() override {
    SetMissClockForTest(nullptr);
    KeepMissesFor(kMissesKeptByDefault);
    GameDatabases::TearDown();
  }
  void Rename(int which, std::int64_t id, const std::string& nick) {
    Sql(which, "UPDATE player_attr SET nickName = '" + nick + "' WHERE playerid = " + std::to_string(id));
  }
  // Statements sent to both game databases so far.
  static std::uint64_t Statements() {
    return config::GDB(1)->statements_sent() + config::GDB(2)->statements_sent();
  }

  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

TEST_F(PlayerCache, APlayerIsReadOnceAndEachCacheKeepsItsOwnReading) {
  std::int64_t id = NewPlayerId();
  AddPlayer(2, id, 1, 2, "first");
  PlayerRef a = User(id);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->NickName, "first");
  Rename(2, id, "second");
  EXPECT_EQ(User(id), a);  // no new reading
  PlayerRef b = GetUserToSyncMap(id);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->NickName, "second");
  Rename(2, id, "third");
  EXPECT_EQ(GetUserToSyncMap(id)->NickName, "second");
  EXPECT_EQ(User(id)->NickName, "first");
}

TEST_F(PlayerCache, AMissIsNotCachedWhenMissesAreNotKept) {
  KeepMissesFor(std::chrono::seconds(0));
  std::int64_t id = NewPlayerId(), listed = NewPlayerId();
  EXPECT_FALSE(User(id));
  EXPECT_FALSE(GetUserToSyncMap(id));
  EXPECT_TRUE(Nicks({listed}).empty());
  AddPlayer(1, id, 1, 1, "late");
  AddPlayer(2, listed, 1, 2, "listed");
  ASSERT_TRUE(User(id));
  EXPECT_EQ(GetUserToSyncMap(id)->NickName, "late");
  EXPECT_EQ(Nicks({listed}).at(listed), "listed");
  EXPECT_FALSE(User(0));
  EXPECT_FALSE(GetUserToSyncMap(0));
}

// A player no game database holds is answered missing, without a statement, by every look-up of
// the shared map until its time is out; then it is read again, and kept again if still missing.
TEST_F(PlayerCache, AMissIsKeptForItsTimeThenReadAgain) {
  using std::chrono::seconds;
  KeepMissesFor(seconds(30));
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed);
    std::int64_t id = NewPlayerId();
    auto missing = [&] { return listed ? Nicks({id}).empty() : !User(id); };
    const std::uint64_t before = Statements();
    EXPECT_TRUE(missing());
    const std::uint64_t first = Statements() - before;
    EXPECT_EQ(first, 2u) << "one statement a game database";
    AddPlayer(2, id, 1, 2, "arrived");
    const std::uint64_t kept = Statements();
    now_ += seconds(29);
    EXPECT_TRUE(missing());
    EXPECT_FALSE(User(id));
    EXPECT_TRUE(Nicks({id, 0}).empty());
    EXPECT_TRUE(Users({id}, 2).empty()) << "nor read from its server";
    EXPECT_EQ(Statements(), kept) << "a kept miss needs no statement";
    now_ += seconds(1);
    EXPECT_FALSE(missing()) << "read again once its time is out";
    EXPECT_EQ(User(id)->NickName, "arrived");
  }
  // Missing again after its time: kept for another span from then.
  std::int64_t gone = NewPlayerId();
  EXPECT_FALSE(User(gone));
  now_ += seconds(31);
  EXPECT_FALSE(User(gone));
  AddPlayer(1, gone, 1, 1, "back");
  now_ += seconds(29);
  EXPECT_FALSE(User(gone));
  now_ += seconds(1);
  ASSERT_TRUE(User(gone));
  // A failed read keeps no miss.
  std::int64_t failed = NewPlayerId();
  Sql(1, "RENAME TABLE player_attr TO player_attr_away");
  EXPECT_FALSE(GetUser(failed));
  EXPECT_FALSE(GetNickNames({failed}));
  Sql(1, "RENAME TABLE player_attr_away TO player_attr");
  AddPlayer(2, failed, 1, 2, "found");
  ASSERT_TRUE(User(failed));
}

TEST_F(PlayerCache, NickNamesComeFromTheCacheOrTheFirstDatabaseAndStayCached) {
  std::int64_t cached = NewPlayerId(), both = NewPlayerId(), second = NewPlayerId(), nowhere = NewPlayerId();
  AddPlayer(1, cached, 1, 1, "cached");
  ASSERT_TRUE(User(cached));
  Rename(1, cached, "renamed");
  AddPlayer(2, both, 1, 2, "in-two");
  AddPlayer(1, both, 1, 1, "in-one");
  AddPlayer(2, second, 1, 2, "second");

  auto names = Nicks({second, cached, 0, both, nowhere, second});
  EXPECT_EQ(names, (std::unordered_map<std::int64_t, std::string>{
                       {cached, "cached"}, {both, "in-one"}, {second, "second"}}));
  Rename(2, second, "later");
  EXPECT_EQ(Nicks({second}).at(second), "second") << "the first reading is kept";
  // One reading of a player for every list, however it looks the player up.
  EXPECT_EQ(User(second)->NickName, "second");
  ASSERT_EQ(Users({second}, 2).size(), 1u);
  EXPECT_EQ(Users({second}, 2)[0]->NickName, "second");
  AddPlayer(1, nowhere, 1, 1, "arrived");
  now_ += MissesKeptFor();
  EXPECT_EQ(Nicks({nowhere}).at(nowhere), "arrived") << "a miss is kept only for its time";

  // More players than one read takes: the last of them comes from a later read.
  std::vector<std::int64_t> many;
  for (int i = 0; i < 5000; ++i) many.push_back(NewPlayerId());
  std::int64_t last = NewPlayerId();
  AddPlayer(2, last, 1, 2, "last");
  many.push_back(last);
  many.push_back(both);
  EXPECT_EQ(Nicks(many), (std::unordered_map<std::int64_t, std::string>{{both, "in-one"}, {last, "last"}}));

  EXPECT_TRUE(Nicks({}).empty());
}

// A failing game database, first or later, fails the whole read: no nickname is taken for absent,
// none from a later database stands in, and none read before the failure is kept.
TEST_F(PlayerCache, NickNamesOfAFailingDatabaseAreItsErrorAndKeepNothing) {
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    std::int64_t twice = NewPlayerId(), one = NewPlayerId(), two = NewPlayerId(), cached = NewPlayerId();
    AddPlayer(1, twice, 1, 1, "in-one");
    AddPlayer(2, twice, 1, 2, "in-two");
    AddPlayer(1, one, 1, 1, "one");
    AddPlayer(2, two, 1, 2, "two");
    AddPlayer(1, cached, 1, 1, "cached");
    ASSERT_EQ(Nicks({cached}).at(cached), "cached");
    Sql(failing, "RENAME TABLE player_attr TO player_attr_away");
    auto failed = GetNickNames({twice, one, two, cached, NewPlayerId()});
    EXPECT_EQ(Nicks({cached}).at(cached), "cached") << "a cached nickname needs no read";
    Sql(failing, "RENAME TABLE player_attr_away TO player_attr");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("player_attr"), std::string::npos) << failed.error().message;
    Rename(1, one, "one-later");
    Rename(2, two, "two-later");
    EXPECT_EQ(Nicks({twice, one, two, NewPlayerId()}),
              (std::unordered_map<std::int64_t, std::string>{{twice, "in-one"}, {one, "one-later"}, {two, "two-later"}}));
  }
}

TEST_F(PlayerCache, AFailedQueryIsTheErrorAndCachesNothing) {
  std::int64_t id = NewPlayerId(), cached = NewPlayerId();
  AddPlayer(2, id, 1, 2, "before");
  AddPlayer(1, cached, 1, 1, "cached");
  ASSERT_TRUE(User(cached));
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    Sql(failing, "RENAME TABLE player_attr TO player_attr_away");
    auto failed = GetUser(id);
    auto absent = GetUser(NewPlayerId());
    EXPECT_EQ(User(cached)->NickName, "cached") << "a cached player needs no read";
    Sql(failing, "RENAME TABLE player_attr_away TO player_attr");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("player_attr"), std::string::npos) << failed.error().message;
    EXPECT_FALSE(absent) << "a player not found before the failing database is no answer";
  }
  Rename(2, id, "after");
  ASSERT_TRUE(User(id));
  EXPECT_EQ(User(id)->NickName, "after");
  EXPECT_FALSE(User(NewPlayerId())) << "absent still reads as no player";
}

TEST_F(PlayerCache, GetUsersGivesCachedPlayersFirstThenOneReadOfTheServer) {
  std::int64_t cached1 = NewPlayerId(), cached2 = NewPlayerId(), fresh = NewPlayerId(), elsewhere = NewPlayerId();
  AddPlayer(1, cached1, 1, 1, "c1");
  AddPlayer(2, cached2, 1, 2, "c2");
  AddPlayer(2, fresh, 1, 2, "f");
  AddPlayer(1, elsewhere, 1, 1, "e");
  ASSERT_TRUE(User(cached1) && User(cached2));

  EXPECT_TRUE(Users({}, 2).empty());
  auto got = Users({fresh, cached2, elsewhere, cached1}, 2);
  std::vector<std::string> names;
  for (const PlayerRef& p : got) names.push_back(p->NickName);
  // elsewhere is in server 1's database, which GetUsers does not ask.
  EXPECT_EQ(names, (std::vector<std::string>{"c2", "c1", "f"}));

  // The row read by GetUsers now answers GetUser without a query.
  Rename(2, fresh, "renamed");
  EXPECT_EQ(User(fresh)->NickName, "f");
  // Every id cached: request order, no query even with the table gone.
  Sql(2, "RENAME TABLE player_attr TO player_attr_away");
  got = Users({cached1, fresh}, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->NickName, "c1");
  // One id to read and a failing query: the error, cached ones included; nothing kept of it.
  std::int64_t late = NewPlayerId();
  auto failed = GetUsers({cached1, late}, 2);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("player_attr"), std::string::npos) << failed.error().message;
  Sql(2, "RENAME TABLE player_attr_away TO player_attr");
  EXPECT_EQ(Users({cached1, late}, 2).size(), 1u) << "absent players are left out";
  AddPlayer(2, late, 1, 2, "late");
  EXPECT_TRUE(Users({late}, 2).empty()) << "kept as missing for its time";
  now_ += kMissesKeptByDefault;
  got = Users({late}, 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->NickName, "late");
}

// A player one server's database lacks is kept as missing for GetUsers of that server: its pages
// read it once in the span, while the other servers and the look-ups of every database still ask.
TEST_F(PlayerCache, GetUsersKeepsTheMissesOfItsServer) {
  using std::chrono::seconds;
  KeepMissesFor(seconds(30));
  std::int64_t present = NewPlayerId(), absent = NewPlayerId(), elsewhere = NewPlayerId();
  AddPlayer(2, present, 1, 2, "p");
  AddPlayer(1, elsewhere, 1, 1, "e");
  const std::vector<std::int64_t> page{present, absent, elsewhere, absent};
  std::uint64_t before = config::GDB(2)->statements_sent();
  EXPECT_EQ(Users(page, 2).size(), 1u);
  EXPECT_EQ(config::GDB(2)->statements_sent() - before, 1u);
  before = config::GDB(2)->statements_sent();
  now_ += seconds(29);
  ASSERT_EQ(Users(page, 2).size(), 1u);
  EXPECT_EQ(config::GDB(2)->statements_sent(), before) << "the same page again: nothing to read";

  // Server 1 and the look-ups of every database are not told by server 2's misses.
  ASSERT_EQ(Users({elsewhere}, 1).size(), 1u);
  EXPECT_EQ(Nicks({elsewhere}).at(elsewhere), "e");
  AddPlayer(1, absent, 1, 1, "a1");
  ASSERT_TRUE(User(absent));
  EXPECT_EQ(Users({absent}, 2).size(), 1u) << "found elsewhere since: the cache answers";

  // Kept no longer than the span, and not at all with misses off.
  std::int64_t late = NewPlayerId();
  EXPECT_TRUE(Users({late}, 2).empty());
  AddPlayer(2, late, 1, 2, "late");
  now_ += seconds(29);
  EXPECT_TRUE(Users({late}, 2).empty());
  now_ += seconds(1);
  EXPECT_EQ(Users({late}, 2).size(), 1u);
  KeepMissesFor(seconds(0));
  std::int64_t unkept = NewPlayerId();
  EXPECT_TRUE(Users({unkept}, 2).empty());
  AddPlayer(2, unkept, 1, 2, "u");
  EXPECT_EQ(Users({unkept}, 2).size(), 1u);
}

// More ids than a statement has placeholders, each named twice: every player read once.
TEST_F(PlayerCache, ListsLongerThanAStatementHolds) {
  constexpr std::int64_t n = 70'000;
  // Far from the ids of the other tests, and past this test's players of an earlier run in the
  // same process, which the cache keeps.
  static std::int64_t runs = 0;
  const std::int64_t first = NewPlayerId() + 1'000'000'000'000 + runs++ * n;
  Sql(2, "INSERT INTO player_attr (playerid, accId, line, nickName, openId) SELECT " + std::to_string(first - 1) +
             " + seq, 1, 2, CONCAT('n', seq), '' FROM seq_1_to_" + std::to_string(n));
  std::vector<std::int64_t> ids;
  for (int round = 0; round < 2; ++round)
    for (std::int64_t i = 0; i < n; ++i) ids.push_back(first + i);

  auto users = Users(ids, 2);
  ASSERT_EQ(users.size(), static_cast<std::size_t>(n));
  EXPECT_TRUE(std::is_sorted(users.begin(), users.end(), [](const PlayerRef& a, const PlayerRef& b) { return a->ID < b->ID; }));
  EXPECT_EQ(users.back()->NickName, "n" + std::to_string(n));

  auto nicks = Nicks(ids);
  EXPECT_EQ(nicks.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(NickNameOf(nicks, first), "n1");
}

TEST_F(PlayerCache, GetUsersOfAServerWithoutADatabaseIsEmpty) {
  std::int64_t cached = NewPlayerId();
  AddPlayer(1, cached, 1, 1);
  ASSERT_TRUE(User(cached));
  for (std::int64_t server : {7LL, 0LL, -1LL, 1LL << 40}) {
    EXPECT_TRUE(Users({cached, NewPlayerId()}, server).empty()) << server;
  }
  EXPECT_EQ(Users({cached}, 7).size(), 1u);  // nothing to read: the cache answers
}

TEST_F(PlayerCache, ManyThreadsShareOneRecord) {
  std::int64_t id = NewPlayerId();
  AddPlayer(2, id, 1, 2, "shared");
  std::vector<std::future<PlayerRef>> first, later;
  for (int i = 0; i < 8; ++i) first.push_back(std::async(std::launch::async, [id] { return User(id); }));
  for (auto& f : first) {
    PlayerRef p = f.get();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->NickName, "shared");
  }
  PlayerRef kept = User(id);
  Rename(2, id, "changed");
  for (int i = 0; i < 16; ++i)
    later.push_back(std::async(std::launch::async, [id] {
      PlayerRef last;
      for (int n = 0; n < 200; ++n) last = User(id);
      return last;
    }));
  for (auto& f : later) EXPECT_EQ(f.get(), kept);
}

TEST_F(PlayerCache, ALookUpWaitsForTheNoticeSaveHoldingTheLock) {
  std::int64_t id = NewPlayerId();
  AddPlayer(1, id, 1, 1);
  ASSERT_TRUE(User(id));
  std::atomic<bool> done{false};
  std::unique_lock save(Lock());
  std::thread reader([&] {
    EXPECT_TRUE(User(id));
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
