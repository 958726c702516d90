/*
 * Tests a cache whose entries each carry a lifetime, either given to Set or taken from the
 * constructor's default. The expiry and replacement tests drive time through a hand-moved clock,
 * so boundaries are checked to the nanosecond without sleeping. The cleaner and concurrency tests
 * run on the cache's own clock with a short cleaning interval.
 */
#include "plindor/platform/cache/cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace plindor::cache {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct FakeClock {
  std::atomic<Cache::Clock::rep> ticks{0};
  Cache::Clock::time_point operator()() const { return Cache::Clock::time_point(Cache::Clock::duration(ticks.load())); }
  void Advance(Cache::Duration d) { ticks += d.count(); }
};

TEST(Cache, EntriesExpireAfterTheirLifetime) {
  FakeClock clock;
  // std::ref makes the cache read this very clock, so later Advance calls reach it; the atomic
  // member also makes FakeClock uncopyable.
  Cache cache(10min, Cache::Duration::zero(), std::ref(clock));
  cache.Set("default", 1);
  cache.Set("short", std::string("rows"), 3h);
  cache.Set("gone", 2, 1s);

  clock.Advance(1s);  // exactly the lifetime: expired
  EXPECT_FALSE(cache.Get("gone").has_value());
  EXPECT_EQ(cache.GetAs<int>("default"), 1);

  // Total is now 10min - 1ns, the last tick at which the default lifetime still holds.
  clock.Advance(10min - 1s - 1ns);
  EXPECT_EQ(cache.GetAs<int>("default"), 1);
  clock.Advance(1ns);
  EXPECT_FALSE(cache.Get("default").has_value());
  EXPECT_EQ(cache.GetAs<std::string>("short"), "rows");

  // Expired entries stay until cleaned.
  EXPECT_EQ(cache.Count(), 3u);
  cache.DeleteExpired();
  EXPECT_EQ(cache.Count(), 1u);
}

TEST(Cache, SetReplacesValueAndLifetime) {
  FakeClock clock;
  Cache cache(10min, Cache::Duration::zero(), std::ref(clock));
  cache.Set("k", 1, 1s);
  cache.Set("k", 2);
  // Past the first 1s lifetime, so a hit proves the second Set renewed it.
  clock.Advance(5s);
  EXPECT_EQ(cache.GetAs<int>("k"), 2);
  EXPECT_FALSE(cache.GetAs<std::string>("k").has_value());  // another type reads as absent
  cache.Delete("k");
  EXPECT_FALSE(cache.Get("k").has_value());
  cache.Delete("never there");
}

TEST(Cache, CleanerRemovesExpiredEntries) {
  Cache cache(1ms, 5ms);
  cache.Set("a", 1);
  cache.Set("b", 2, 1h);
  // Polls for up to about 30s (6000 × 5ms), ending as soon as one entry is left.
  for (int i = 0; i < 6000 && cache.Count() != 1; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(cache.GetAs<int>("b"), 2);
}

TEST(Cache, ConcurrentSetAndGet) {
  Cache cache(10min, 1ms);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        std::string key = std::to_string(t) + ":" + std::to_string(i % 20);
        cache.Set(key, i);
        auto v = cache.GetAs<int>(key);
        ASSERT_TRUE(v.has_value());
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads × 20 keys each; the thread number in the key keeps them apart.
  EXPECT_EQ(cache.Count(), 80u);
}

}  // namespace
}  // namespace plindor::cache
