// The ranked pool: better ranks run first, a full queue refuses a job that ranks no better and
// gives the place of its worst job to one that ranks better, and a refused job never runs.
#include "plindor/platform/tasks/ranked_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace plindor::tasks {
namespace {

// Polls until `done` holds or five seconds pass.
template <class F>
bool WaitFor(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(RankedPool, BetterRanksRunFirstAndAFullQueueRefusesTheWorst) {
  RankedPool pool(1, 2);
  std::promise<void> release;
  std::atomic<bool> blocking{false};
  auto blocker = std::async(std::launch::async, [&] {
    return pool.Run(0, [&] {
      blocking = true;
      release.get_future().wait();
    });
  });
  ASSERT_TRUE(WaitFor([&] { return blocking.load(); }));

  std::mutex mu;
  std::vector<std::uint64_t> order;
  auto submit = [&](std::uint64_t rank) {
    return std::async(std::launch::async, [&, rank] {
      return pool.Run(rank, [&, rank] {
        std::lock_guard lock(mu);
        order.push_back(rank);
      });
    });
  };
  auto five = submit(5);
  ASSERT_TRUE(WaitFor([&] { return pool.Queued() == 1; }));
  auto three = submit(3);
  ASSERT_TRUE(WaitFor([&] { return pool.Queued() == 2; }));

  // Full: a job that ranks no better than the worst queued is refused at once.
  EXPECT_FALSE(pool.Run(5, [&] { ADD_FAILURE() << "a refused job ran"; }));
  // One that ranks better takes the worst one's place, which is refused.
  auto one = submit(1);
  EXPECT_FALSE(five.get());
  EXPECT_EQ(pool.Queued(), 2u);

  release.set_value();
  EXPECT_TRUE(blocker.get());
  EXPECT_TRUE(one.get());
  EXPECT_TRUE(three.get());
  EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(pool.Ran(), 3u);
}

TEST(RankedPool, EveryJobRunsOnceWhileTheQueueHasRoom) {
  RankedPool pool(3, 64);
  std::atomic<int> ran{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 40; ++i) {
    callers.emplace_back([&] { EXPECT_TRUE(pool.Run(7, [&] { ++ran; })); });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(ran.load(), 40);
  EXPECT_EQ(pool.Ran(), 40u);
}

}  // namespace
}  // namespace plindor::tasks
