// Shared reads: callers of one key while its read runs get that run's value (or its exception)
// and start nothing; other keys and later callers run on their own.
#include "plindor/platform/tasks/coalesce.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace plindor::tasks {
namespace {

// Starts a read of `key` that blocks until `release` is set, and waits until `joiners` more
// callers share it; returns their futures with the leader's first.
template <class F>
std::vector<std::future<int>> SharedRun(Coalesce<int>& shared, const std::string& key, int joiners,
                                        std::shared_future<void> release, F read) {
  std::vector<std::future<int>> out;
  std::promise<void> started;
  out.push_back(std::async(std::launch::async, [&shared, &started, key, read, release] {
    return shared.Get(key, [&] {
      started.set_value();
      release.wait();
      return read();
    });
  }));
  started.get_future().wait();
  for (int i = 0; i < joiners; ++i) {
    out.push_back(std::async(std::launch::async, [&shared, key] { return shared.Get(key, [] { return -1; }); }));
  }
  while (shared.Waiting(key) < static_cast<std::size_t>(joiners)) std::this_thread::yield();
  return out;
}

TEST(Coalesce, CallersOfARunningReadShareIt) {
  Coalesce<int> shared;
  std::promise<void> release;
  std::atomic<int> runs{0};
  auto callers = SharedRun(shared, "count", 5, release.get_future().share(), [&] { return ++runs, 42; });
  // Another key is not held up by the running one.
  EXPECT_EQ(shared.Get("other", [] { return 7; }), 7);
  release.set_value();
  for (auto& c : callers) EXPECT_EQ(c.get(), 42);
  EXPECT_EQ(runs.load(), 1);
  // Nothing is kept: the next caller reads again.
  EXPECT_EQ(shared.Get("count", [] { return 43; }), 43);
  EXPECT_EQ(shared.Waiting("count"), 0u);
}

TEST(Coalesce, AFailedRunFailsEverySharerAndIsNotKept) {
  Coalesce<int> shared;
  std::promise<void> release;
  auto callers = SharedRun(shared, "count", 3, release.get_future().share(),
                           []() -> int { throw std::runtime_error("lost connection"); });
  release.set_value();
  for (auto& c : callers) EXPECT_THROW(c.get(), std::runtime_error);
  EXPECT_EQ(shared.Get("count", [] { return 1; }), 1);
}

// A run another chain may join waits for a pool as the lightest would; the caller's own weight
// comes back after it.
TEST(Coalesce, ARunWaitsAsTheLightestChain) {
  Coalesce<long long> shared;
  WaitWeightScope heavy(std::chrono::seconds(5));
  EXPECT_EQ(shared.Get("count", [] { return static_cast<long long>(CurrentWaitWeight().count()); }), 0);
  EXPECT_EQ(CurrentWaitWeight(), std::chrono::seconds(5));
}

}  // namespace
}  // namespace plindor::tasks
