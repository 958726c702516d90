// The login counters: counting, the ban after the twelfth failure and its end after an hour,
// attempts that take their place before their check, a success clearing its own account's
// failures, the table's bound and the purge of run-out bans, and the ranks of attempts in the
// password queue (known account and address, the account's recent failures), through a
// hand-moved clock.
#include "plindor/service/core/user_login_stats.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plindor::service {
namespace {

class LoginFailuresTest : public ::testing::Test {
 public:
  std::int64_t now = 1'700'000'000;
  LoginFailures table{[this] { return now; }};

  // `times` failed attempts at `account`; false when one was refused.
  static bool Fail(LoginFailures& t, const std::string& ip, int times, const std::string& account = "admin") {
    for (int i = 0; i < times; ++i) {
      auto attempt = t.Begin(ip, account);
      if (!attempt) return false;
      attempt->Failed(account);
    }
    return true;
  }
  bool Fail(const std::string& ip, int times, const std::string& account = "admin") {
    return Fail(table, ip, times, account);
  }
  void Succeed(const std::string& ip, const std::string& account) {
    auto attempt = table.Begin(ip, account);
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

// What came before an attempt, for a table of cases: a clock and a table of their own.
struct History {
  std::int64_t now = 1'700'000'000;
  LoginFailures table{[this] { return now; }};
  void Succeed(const std::string& ip, const std::string& account) {
    auto attempt = table.Begin(ip, account);
    ASSERT_TRUE(attempt);
    attempt->Succeeded(account);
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
    EXPECT_EQ(attempt->Rank(), kUnknownLoginRank + rank);
    under_way.push_back(std::move(*attempt));
  }
  EXPECT_EQ(Refusal(table, "10.0.0.6"), LoginRefusal::kFull);

  // One that ends uncounted (a disabled account, a busy pool) gives its place back.
  under_way.pop_back();
  EXPECT_EQ(Count("10.0.0.6"), 3);
  auto again = table.Begin("10.0.0.6");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Rank(), kUnknownLoginRank + 12) << "the refusal ranks it one further back";
  under_way.push_back(std::move(*again));

  for (auto& attempt : under_way) attempt.Failed("admin");
  EXPECT_GT(table.Get("10.0.0.6")->BanTs, 0) << "the twelfth failure bans";
}

TEST_F(LoginFailuresTest, AttemptsTurnedAwayBusyCountNoFailureButRankBehind) {
  for (int i = 0; i < 3; ++i) {
    auto attempt = table.Begin("10.0.0.7");
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->Rank(), kUnknownLoginRank + i);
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

// Each case: what happened before, then the rank of an attempt at `account` from `ip` (its place
// in the password queue, lower first). Guesses at the account come each from a fresh address.
TEST(LoginRanks, AttemptsRankByKnownAddressesAndTheAccountsRecentFailures) {
  constexpr std::int64_t kUnknown = kUnknownLoginRank;
  constexpr std::int64_t kDay = 24 * 3600;
  struct Case {
    const char* what;
    std::function<void(History&)> before;
    std::string account, ip;
    std::int64_t rank;
  };
  auto guesses = [](int n, std::string account = "ops") {
    return [n, account](History& t) {
      for (int i = 0; i < n; ++i)
        ASSERT_TRUE(LoginFailuresTest::Fail(
            t.table, "10.77." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), 1, account));
    };
  };
  auto known = [](History& t) { t.Succeed("192.0.2.1", "ops"); };
  auto then = [](auto first, auto second) {
    return [first, second](History& t) {
      first(t);
      second(t);
    };
  };
  auto later = [](std::int64_t seconds) { return [seconds](History& t) { t.now += seconds; }; };
  const std::vector<Case> cases = {
      {"a fresh address, an account nobody tried", [](History&) {}, "ops", "192.0.2.1", kUnknown},
      {"the account from the address it logged in from", known, "ops", "192.0.2.1", 0},
      {"its name typed in capitals with a trailing blank", known, "OPS ", "192.0.2.1", 0},
      {"the known address's own failures still count",
       then(known, [](History& t) { ASSERT_TRUE(LoginFailuresTest::Fail(t.table, "192.0.2.1", 2, "ops")); }), "ops",
       "192.0.2.1", 2},
      {"the account from another address", known, "ops", "192.0.2.2", kUnknown},
      {"another account from the known address", known, "viewer", "192.0.2.1", kUnknown},
      {"29 days after the success", then(known, later(29 * kDay)), "ops", "192.0.2.1", 0},
      {"30 days after the success", then(known, later(30 * kDay)), "ops", "192.0.2.1", kUnknown},
      {"a success again renews the 30 days", then(then(known, later(20 * kDay)), then(known, later(20 * kDay))), "ops",
       "192.0.2.1", 0},
      {"the known address while 50 addresses guess at the account", then(known, guesses(50)), "ops", "192.0.2.1", 0},
      {"a new address while 50 addresses guess at the account", guesses(50), "ops", "192.0.2.9", kUnknown + 50},
      {"guesses at another account", guesses(50, "admin"), "ops", "192.0.2.9", kUnknown},
      {"guesses typed otherwise count at the account's name", guesses(20, "Ops  "), "ops", "192.0.2.9", kUnknown + 20},
      {"a success leaves the account's guesses counted", then(guesses(5), known), "ops", "192.0.2.9", kUnknown + 5},
      {"the guesses halve every 10 minutes", then(guesses(40), later(2 * kAccountFailuresHalfLife)), "ops", "192.0.2.9",
       kUnknown + 10},
      {"and are gone after a quiet day", then(guesses(40), later(kDay)), "ops", "192.0.2.9", kUnknown},
      {"the address's failures at other accounts",
       [](History& t) { ASSERT_TRUE(LoginFailuresTest::Fail(t.table, "192.0.2.9", 3, "someone")); }, "ops", "192.0.2.9",
       kUnknown + 3},
      {"an IPv6 address is known by its /64", [](History& t) { t.Succeed("2001:db8:1:2::1", "ops"); }, "ops",
       "2001:db8:1:2:ffff::9", 0},
      {"but not in the next /64", [](History& t) { t.Succeed("2001:db8:1:2::1", "ops"); }, "ops", "2001:db8:1:3::1",
       kUnknown},
  };
  for (const Case& c : cases) {
    History t;  // a table of its own
    c.before(t);
    auto attempt = t.table.Begin(c.ip, c.account);
    ASSERT_TRUE(attempt) << c.what;
    EXPECT_EQ(attempt->Rank(), c.rank) << c.what;
  }
}

// Known accounts and addresses are bounded: past the bound the pair whose success is oldest goes.
TEST_F(LoginFailuresTest, KnownLoginsAreBoundedAndTheOldestSuccessGoesFirst) {
  auto ip = [](std::size_t i) {
    return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
  };
  for (std::size_t i = 0; i <= kMaxKnownLogins; ++i) Succeed(ip(i), "ops");
  EXPECT_EQ(table.KnownLogins(), kMaxKnownLogins);
  EXPECT_EQ(table.Begin(ip(0), "ops")->Rank(), kUnknownLoginRank);
  EXPECT_EQ(table.Begin(ip(1), "ops")->Rank(), 0);
  EXPECT_EQ(table.Begin(ip(kMaxKnownLogins), "ops")->Rank(), 0);
}

// Bans count an IPv6 address by its /64: a fresh address in it is banned with it.
TEST_F(LoginFailuresTest, AnIPv6AddressCountsByItsSlash64) {
  for (int i = 1; i <= 12; ++i) ASSERT_TRUE(Fail("2001:db8:7:7::" + std::to_string(i), 1));
  EXPECT_EQ(Refusal(table, "2001:db8:7:7:abcd::1"), LoginRefusal::kBanned);
  EXPECT_EQ(Refusal(table, "2001:DB8:7:7::99"), LoginRefusal::kBanned);
  EXPECT_EQ(Refusal(table, "2001:db8:7:8::1"), std::nullopt);
  EXPECT_EQ(Refusal(table, "::ffff:192.0.2.5"), std::nullopt);
  ASSERT_TRUE(Fail("::ffff:192.0.2.5", 3));
  EXPECT_EQ(Count("192.0.2.5"), 3) << "an IPv4-mapped address counts as its IPv4 one";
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
