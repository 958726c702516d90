// The ranked pool: better ranks run first and, within a rank, earlier arrivals; a full queue
// refuses a job that ranks no better than all it holds and gives the place of the newest of its
// worst rank to one that ranks strictly better; a refused job never runs.
#include "plindor/platform/tasks/ranked_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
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

TEST(RankedPool, BetterRanksAndEarlierArrivalsRunFirstAndAFullQueueRefusesTheNewestOfTheWorst) {
  RankedPool pool(1, 3);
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
  std::vector<std::string> order;
  auto submit = [&](std::uint64_t rank, std::string name) {
    const std::size_t queued = pool.Queued();
    auto ran = std::async(std::launch::async, [&, rank, name] {
      return pool.Run(rank, [&, name] {
        std::lock_guard lock(mu);
        order.push_back(name);
      });
    });
    // Arrival order is what the test is about: each job is queued before the next one comes.
    EXPECT_TRUE(WaitFor([&] { return pool.Queued() == std::min<std::size_t>(queued + 1, 3); }));
    return ran;
  };
  auto five = submit(5, "five");
  auto three_a = submit(3, "three a");
  auto three_b = submit(3, "three b");

  // Full: a job that ranks no better than the worst queued is refused at once, so that a flood
  // of one rank never pushes out what came before it.
  EXPECT_FALSE(pool.Run(6, [&] { ADD_FAILURE() << "a refused job ran"; }));
  EXPECT_FALSE(pool.Run(5, [&] { ADD_FAILURE() << "a refused job of the worst rank ran"; }));
  // A better one takes the worst one's place, which is refused.
  auto three_c = submit(3, "three c");
  EXPECT_FALSE(five.get());
  EXPECT_FALSE(pool.Run(3, [&] { ADD_FAILURE() << "a job of the rank now worst ran"; }));
  // Of the worst rank the newest leaves: it would have waited longest.
  auto two = submit(2, "two");
  EXPECT_FALSE(three_c.get());
  EXPECT_EQ(pool.Queued(), 3u);

  release.set_value();
  EXPECT_TRUE(blocker.get());
  EXPECT_TRUE(three_a.get());
  EXPECT_TRUE(three_b.get());
  EXPECT_TRUE(two.get());
  EXPECT_EQ(order, (std::vector<std::string>{"two", "three a", "three b"}));
  EXPECT_EQ(pool.Ran(), 4u);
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

namespace plindor::tasks {
namespace {

// A posted job waits in the same queue without its poster waiting: it runs on a pool thread, or
// its refusal runs instead, on the poster's thread when the queue is too full for it or on the
// thread of the job that took its place.
TEST(RankedPool, PostedJobsTakeTheirPlaceInTheQueueWithoutWaiting) {
  RankedPool pool(1, 2);
  std::promise<void> release;
  std::atomic<bool> blocking{false};
  pool.Post(0, [&] {
    blocking = true;
    release.get_future().wait();
  }, [] {});
  ASSERT_TRUE(WaitFor([&] { return blocking.load(); }));
  EXPECT_FALSE(pool.OnPoolThread());

  std::mutex mu;
  std::vector<std::string> ran, refused;
  auto job = [&](std::string name) {
    return [&, name] {
      std::lock_guard lock(mu);
      ran.push_back(name + (pool.OnPoolThread() ? "" : " off the pool"));
    };
  };
  auto refusal = [&](std::string name) {
    return [&, name] {
      std::lock_guard lock(mu);
      refused.push_back(name);
    };
  };
  pool.Post(5, job("a5"), refusal("a5"));
  pool.Post(5, job("b5"), refusal("b5"));
  pool.Post(9, job("c9"), refusal("c9"));  // worse than all queued: refused at once
  pool.Post(5, job("x5"), refusal("x5"));  // no better than the worst queued: refused too
  pool.Post(1, job("d1"), refusal("d1"));  // takes the place of the newest of the worst rank
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(refused, (std::vector<std::string>{"c9", "x5", "b5"}));
  }
  // A waiting caller's job is placed the same way.
  auto waited = std::async(std::launch::async, [&] { return pool.Run(2, job("e2")); });
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(mu);
    return refused.size() == 4;
  }));
  release.set_value();
  EXPECT_TRUE(waited.get());
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(mu);
    return ran.size() == 2;
  }));
  std::lock_guard lock(mu);
  EXPECT_EQ(ran, (std::vector<std::string>{"d1", "e2"}));
  EXPECT_EQ(refused.back(), "a5");
}

// A posted job still queued at its deadline never runs late: its refusal runs once a thread comes
// free or another job is posted, whichever is first; a job without a deadline waits its turn.
TEST(RankedPool, AQueuedJobPastItsDeadlineIsRefusedNotRunLate) {
  for (bool by_post : {true, false}) {
    SCOPED_TRACE(by_post ? "another job posted" : "a thread free");
    RankedPool pool(1, 4);
    std::promise<void> release;
    std::atomic<bool> blocking{false};
    pool.Post(0, [&] {
      blocking = true;
      release.get_future().wait();
    }, [] {});
    ASSERT_TRUE(WaitFor([&] { return blocking.load(); }));

    std::atomic<int> late_ran{0}, late_refused{0}, patient_ran{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    pool.Post(0, [&] { ++late_ran; }, [&] { ++late_refused; }, deadline);
    pool.Post(1, [&] { ++patient_ran; }, [] {});
    ASSERT_TRUE(WaitFor([&] { return std::chrono::steady_clock::now() > deadline; }));
    if (by_post) {
      pool.Post(2, [] {}, [] {});
      EXPECT_EQ(late_refused.load(), 1) << "refused on the posting thread, the pool still busy";
    }
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return patient_ran.load() == 1; }));
    EXPECT_EQ(late_refused.load(), 1);
    EXPECT_EQ(late_ran.load(), 0);
  }
}

}  // namespace
}  // namespace plindor::tasks
