// The shared fan-out executor: every task of a batch runs once, the running count stays within
// the threads plus the waiting callers, and a batch finishes while every thread is busy.
#include "plindor/platform/tasks/fan_out.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace plindor::tasks {
namespace {

TEST(FanOut, RunsEveryTaskOnceWithinItsBound) {
  constexpr unsigned kThreads = 3, kCallers = 4, kTasks = 19;
  FanOut pool(kThreads, "fan-out-test");
  std::atomic<int> running{0}, peak{0};
  std::vector<std::atomic<int>> runs(kCallers * kTasks);
  std::vector<std::thread> callers;
  for (unsigned c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      std::vector<std::function<void()>> batch;
      for (unsigned i = 0; i < kTasks; ++i) {
        batch.emplace_back([&, c, i] {
          int now = ++running;
          for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          ++runs[c * kTasks + i];
          --running;
        });
      }
      pool.RunAll(std::move(batch));
      // Everything of the batch is done when RunAll returns.
      for (unsigned i = 0; i < kTasks; ++i) EXPECT_EQ(runs[c * kTasks + i].load(), 1);
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_LE(peak.load(), static_cast<int>(kThreads + kCallers));
  EXPECT_GE(peak.load(), 2);
}

TEST(FanOut, ABatchFinishesWhileTheThreadsAreBusy) {
  FanOut pool(1, "fan-out-test");
  std::atomic<bool> release{false};
  std::thread blocker([&] { pool.RunAll({[&] { while (!release) std::this_thread::yield(); }, [] {}}); });
  std::atomic<int> done{0};
  pool.RunAll({[&] { ++done; }, [&] { ++done; }, [&] { ++done; }});
  EXPECT_EQ(done.load(), 3);
  release = true;
  blocker.join();
}

}  // namespace
}  // namespace plindor::tasks
