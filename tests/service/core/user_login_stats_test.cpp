// The login-failure counters: counting, the ban after the twelfth failure and its end after an
// hour, attempts that take their place before their check, a success clearing its own account's
// failures, the table's bound and the purge of run-out bans, through a hand-moved clock.
#include "plindor/service/core/user_login_stats.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace plindor::service {
namespace {

class LoginFailuresTest : public ::testing::Test {
 protected:
  std::int64_t now = 1'700'000'000;
  LoginFailures table{[this] { return now; }};

  // `times` failed attempts at `account`; false when one was refused.
  static bool Fail(LoginFailures& t, const std::string& ip, int times, const std::string& account = "admin") {
    for (int i = 0; i < times; ++i) {
      auto attempt = t.Begin(ip);
      if (!attempt) return false;
      attempt->Failed(account);
    }
    return true;
  }
  bool Fail(const std::string& ip, int times, const std::string& account = "admin") {
    return Fail(table, ip, times, account);
  }
  void Succeed(const std::string& ip, const std::string& account) {
    auto attempt = table.Begin(ip);
    ASSERT_TRUE(attempt);
    attempt->Succeeded(account);
  }
  // Why an attempt from `ip` is refused; none when it is let through (and ends uncounted).
  static std::optional<LoginRefusal> Refusal(LoginFailures& t, const std::string& ip) {
    auto attempt = t.Begin(ip);
    if (attempt) return std::nullopt;
    return attempt.error();
  }
  std::int64_t Count(const std::string& ip) const {
    auto stats = table.Get(ip);
    return stats ? stats->FailNum : 0;
  }
};

TEST_F(LoginFailuresTest, ElevenFailuresCountTheTwelfthBansForAnHour) {
  EXPECT_FALSE(table.Get("10.0.0.1"));
  ASSERT_TRUE(Fail("10.0.0.1", 11));
  EXPECT_EQ(table.Get("10.0.0.1")->FailNum, 11);
  EXPECT_EQ(table.Get("10.0.0.1")->BanTs, 0);

  ASSERT_TRUE(Fail("10.0.0.1", 1));
  const std::int64_t banned_at = now;
  EXPECT_EQ(table.Get("10.0.0.1")->BanTs, banned_at);
  EXPECT_EQ(Refusal(table, "10.0.0.1"), LoginRefusal::kBanned);

  now = banned_at + kLoginBanSeconds - 1;
  EXPECT_EQ(Refusal(table, "10.0.0.1"), LoginRefusal::kBanned);
  EXPECT_TRUE(table.Begin("10.0.0.2")) << "addresses are counted apart";

  // The first attempt after the hour starts afresh.
  now = banned_at + kLoginBanSeconds;
  ASSERT_TRUE(Fail("10.0.0.1", 1));
  EXPECT_EQ(table.Get("10.0.0.1")->FailNum, 1);
  EXPECT_EQ(table.Get("10.0.0.1")->BanTs, 0);
}

TEST_F(LoginFailuresTest, ASuccessClearsOnlyTheFailuresOfItsOwnAccount) {
  ASSERT_TRUE(Fail("10.0.0.3", 6, "admin"));
  ASSERT_TRUE(Fail("10.0.0.3", 2, "mine"));
  ASSERT_TRUE(Fail("10.0.0.4", 3, "mine"));
  Succeed("10.0.0.3", "mine");
  EXPECT_EQ(Count("10.0.0.3"), 6);
  EXPECT_EQ(Count("10.0.0.4"), 3) << "another address keeps its failures at the account";

  // Logging in to one's own account between guesses earns no guess past the bound.
  for (int guess = 7; guess <= 11; ++guess) {
    ASSERT_TRUE(Fail("10.0.0.3", 1, "admin"));
    Succeed("10.0.0.3", "mine");
  }
  EXPECT_EQ(Count("10.0.0.3"), 11);
  ASSERT_TRUE(Fail("10.0.0.3", 1, "admin"));
  EXPECT_EQ(Refusal(table, "10.0.0.3"), LoginRefusal::kBanned);

  // A success that clears everything leaves no entry behind.
  ASSERT_TRUE(Fail("10.0.0.5", 2, "mine"));
  Succeed("10.0.0.5", "mine");
  EXPECT_FALSE(table.Get("10.0.0.5"));
}

TEST_F(LoginFailuresTest, AttemptsUnderWayTakeTheirPlaceBeforeTheirCheck) {
  ASSERT_TRUE(Fail("10.0.0.6", 3));
  std::vector<LoginFailures::Attempt> under_way;
  for (std::int64_t rank = 3; rank <= kLoginFailuresBeforeBan; ++rank) {
    auto attempt = table.Begin("10.0.0.6");
    ASSERT_TRUE(attempt) << rank;
    EXPECT_EQ(attempt->Rank(), rank);
    under_way.push_back(std::move(*attempt));
  }
  EXPECT_EQ(Refusal(table, "10.0.0.6"), LoginRefusal::kFull);

  // One that ends uncounted (a disabled account, a busy pool) gives its place back.
  under_way.pop_back();
  EXPECT_EQ(Count("10.0.0.6"), 3);
  auto again = table.Begin("10.0.0.6");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Rank(), 12) << "the refusal ranks it one further back";
  under_way.push_back(std::move(*again));

  for (auto& attempt : under_way) attempt.Failed("admin");
  EXPECT_GT(table.Get("10.0.0.6")->BanTs, 0) << "the twelfth failure bans";
}

TEST_F(LoginFailuresTest, AttemptsTurnedAwayBusyCountNoFailureButRankBehind) {
  for (int i = 0; i < 3; ++i) {
    auto attempt = table.Begin("10.0.0.7");
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->Rank(), i);
    attempt->Busy();
  }
  EXPECT_EQ(Count("10.0.0.7"), 0);
  ASSERT_TRUE(Fail("10.0.0.7", 11));  // busy answers take none of the address's guesses
  EXPECT_EQ(Count("10.0.0.7"), 11);
}

TEST_F(LoginFailuresTest, TheTableIsBoundedAndTheOldestPartialCountsGoFirst) {
  LoginFailures small([this] { return now; }, 4);
  ASSERT_TRUE(Fail(small, "banned", 12));
  ASSERT_TRUE(Fail(small, "a", 1));
  ASSERT_TRUE(Fail(small, "b", 1));
  ASSERT_TRUE(Fail(small, "c", 1));
  ASSERT_TRUE(Fail(small, "a", 1));  // a changed last: b is now the oldest partial count
  auto under_way = small.Begin("b");
  ASSERT_TRUE(under_way);

  // b's attempt under way keeps it; c goes, then a; the ban stays.
  ASSERT_TRUE(Fail(small, "d", 1));
  EXPECT_FALSE(small.Get("c"));
  ASSERT_TRUE(Fail(small, "e", 1));
  EXPECT_FALSE(small.Get("a"));
  EXPECT_EQ(small.Size(), 4u);
  EXPECT_TRUE(small.Get("b"));
  EXPECT_EQ(Refusal(small, "banned"), LoginRefusal::kBanned);
  under_way->Failed("admin");
  EXPECT_EQ(small.Get("b")->FailNum, 2);
}

TEST_F(LoginFailuresTest, APurgeRemovesRunOutBansAndKeepsPartialCounts) {
  ASSERT_TRUE(Fail("old", 12));
  now += 10;
  ASSERT_TRUE(Fail("partial", 3));
  ASSERT_TRUE(Fail("recent", 12));
  now += kLoginBanSeconds - 5;  // old's ban has run out, recent's has not
  ASSERT_TRUE(Fail("other", 1));
  EXPECT_FALSE(table.Get("old"));
  EXPECT_EQ(Count("partial"), 3);
  EXPECT_GT(table.Get("recent")->BanTs, 0);

  // Getting one address banned leaves another's partial count as it was.
  ASSERT_TRUE(Fail("other", 11));
  EXPECT_EQ(Count("partial"), 3);
  EXPECT_EQ(table.Size(), 3u);
}

TEST_F(LoginFailuresTest, ConcurrentAttemptsAreAllCounted) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] { Fail("ip" + std::to_string(t % 2), 5, "user" + std::to_string(t)); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(Count("ip0"), 10);
  EXPECT_EQ(Count("ip1"), 10);
}

}  // namespace
}  // namespace plindor::service
