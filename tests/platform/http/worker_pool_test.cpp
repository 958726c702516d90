#include "plindor/platform/http/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace plindor::http {
namespace {

TEST(WorkerPool, RunsEveryTaskAndQueuedOnesBeforeEnding) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(4);
    for (int i = 0; i < 1000; ++i) pool.Post([&] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 1000);
}

TEST(WorkerPool, NeverRunsMoreTasksAtOnceThanItHasThreads) {
  std::mutex m;
  std::condition_variable cv;
  int running = 0, most = 0, finished = 0;
  bool release = false;
  {
    WorkerPool pool(3);
    for (int i = 0; i < 10; ++i)
      pool.Post([&] {
        std::unique_lock lock(m);
        most = std::max(most, ++running);
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        --running;
        ++finished;
      });
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return running == 3; }));
    EXPECT_EQ(finished, 0);  // the other seven wait for a thread
    release = true;
    cv.notify_all();
  }
  EXPECT_EQ(most, 3);
  EXPECT_EQ(finished, 10);
}

// More tasks than the pool keeps at hand while its only thread is held: they still run in the order
// they were posted.
TEST(WorkerPool, TasksBeyondWhatItKeepsAtHandRunInOrderOfArrival) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<int> order;
  {
    WorkerPool pool(1);
    pool.Post([&] {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
    });
    for (int i = 0; i < 5000; ++i) {
      pool.Post([&order, i] { order.push_back(i); });
      if (i == 2500) {
        std::lock_guard lock(m);
        release = true;  // taking resumes while posts still go on
        cv.notify_all();
      }
    }
  }
  ASSERT_EQ(order.size(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(order[i], i);
}

// A task posted right behind one that blocks must not wait for it while other workers sleep:
// handlers block on databases for long stretches.
TEST(WorkerPool, ATaskPostedBehindABlockedOneDoesNotWaitForIt) {
  WorkerPool pool(4);
  for (int round = 0; round < 200; ++round) {
    std::mutex m;
    std::condition_variable cv;
    bool second_ran = false, first_saw_it = false, first_done = false;
    pool.Post([&] {
      std::unique_lock lock(m);
      first_saw_it = cv.wait_for(lock, std::chrono::seconds(5), [&] { return second_ran; });
      first_done = true;
      cv.notify_all();
    });
    pool.Post([&] {
      std::lock_guard lock(m);
      second_ran = true;
      cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return first_done; });
    ASSERT_TRUE(first_saw_it) << "round " << round;
  }
}

}  // namespace
}  // namespace plindor::http
