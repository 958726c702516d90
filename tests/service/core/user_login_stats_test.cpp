// The login-failure counters: counting, the ban after the twelfth failure, its end after an hour
// and the purge that comes with a new ban, all through a hand-moved clock.
#include "plindor/service/core/user_login_stats.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace plindor::service {
namespace {

class LoginFailuresTest : public ::testing::Test {
 protected:
  std::int64_t now = 1'700'000'000;
  LoginFailures table{[this] { return now; }};

  void Fail(const std::string& ip, int times) {
    for (int i = 0; i < times; ++i) table.AddFailNum(ip);
  }
};

TEST_F(LoginFailuresTest, ElevenFailuresCountTheTwelfthBansForAnHour) {
  EXPECT_TRUE(table.CheckLoginAllow("10.0.0.1"));
  EXPECT_FALSE(table.Get("10.0.0.1"));

  Fail("10.0.0.1", 11);
  EXPECT_TRUE(table.CheckLoginAllow("10.0.0.1"));
  EXPECT_EQ(table.Get("10.0.0.1")->FailNum, 11);
  EXPECT_EQ(table.Get("10.0.0.1")->BanTs, 0);

  Fail("10.0.0.1", 1);
  EXPECT_EQ(table.Get("10.0.0.1")->BanTs, now);
  const std::int64_t banned_at = now;
  EXPECT_FALSE(table.CheckLoginAllow("10.0.0.1"));

  // More failures during the ban change nothing.
  now += 100;
  Fail("10.0.0.1", 5);
  EXPECT_EQ(table.Get("10.0.0.1")->BanTs, banned_at);
  EXPECT_EQ(table.Get("10.0.0.1")->FailNum, 11);

  now = banned_at + kLoginBanSeconds - 1;
  EXPECT_FALSE(table.CheckLoginAllow("10.0.0.1"));

  // The first attempt after the hour starts afresh.
  now = banned_at + kLoginBanSeconds;
  EXPECT_TRUE(table.CheckLoginAllow("10.0.0.1"));
  EXPECT_EQ(table.Get("10.0.0.1")->FailNum, 0);
  EXPECT_EQ(table.Get("10.0.0.1")->BanTs, 0);
  Fail("10.0.0.1", 1);
  EXPECT_EQ(table.Get("10.0.0.1")->FailNum, 1);
}

TEST_F(LoginFailuresTest, SuccessClearsTheCount) {
  Fail("10.0.0.2", 11);
  table.Remove("10.0.0.2");
  EXPECT_FALSE(table.Get("10.0.0.2"));
  Fail("10.0.0.2", 1);
  EXPECT_EQ(table.Get("10.0.0.2")->FailNum, 1);
}

TEST_F(LoginFailuresTest, ANewBanPurgesPartialCountsAndDayOldBans) {
  Fail("old", 12);
  // A day later the old ban is not yet older than a day: it stays.
  now += kLoginBanPurgeSeconds;
  Fail("recent", 12);
  const std::int64_t recent_ban = now;
  EXPECT_TRUE(table.Get("old"));
  now += 10;
  Fail("partial", 3);
  Fail("banned", 11);
  EXPECT_EQ(table.Size(), 4u);

  Fail("banned", 1);
  EXPECT_FALSE(table.Get("partial"));
  EXPECT_FALSE(table.Get("old"));
  ASSERT_TRUE(table.Get("recent"));
  EXPECT_EQ(table.Get("recent")->BanTs, recent_ban);
  ASSERT_TRUE(table.Get("banned"));
  EXPECT_EQ(table.Size(), 2u);
}

TEST_F(LoginFailuresTest, AddressesAreCountedApart) {
  Fail("a", 12);
  EXPECT_FALSE(table.CheckLoginAllow("a"));
  EXPECT_TRUE(table.CheckLoginAllow("b"));
  EXPECT_TRUE(table.CheckLoginAllow(""));
}

TEST_F(LoginFailuresTest, ConcurrentFailuresAreAllCounted) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) table.AddFailNum("ip" + std::to_string(t));
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(table.Get("ip" + std::to_string(t))->FailNum, 10);
}

}  // namespace
}  // namespace plindor::service
