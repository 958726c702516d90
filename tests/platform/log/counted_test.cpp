#include "plindor/platform/log/counted.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using plindor::log::CountedBound;
using plindor::log::FormLimiter;

// The lines two bounds of this file reported, each as its counts.
struct Reported {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<FormLimiter::LeftOut>> lines;
  void Add(std::span<const FormLimiter::LeftOut> left) {
    std::lock_guard lock(mu);
    lines.emplace_back(left.begin(), left.end());
    cv.notify_all();
  }
  std::uint64_t Total(std::string_view key) {
    std::uint64_t n = 0;
    for (const auto& line : lines)
      for (const auto& l : line) n += l.form == key ? l.count : 0;
    return n;
  }
  void Clear() {
    std::lock_guard lock(mu);
    lines.clear();
  }
};
// Never destroyed: the bounds' reporter thread outlives the tests and may still report at exit.
Reported& Rates() {
  static Reported& r = *new Reported;
  return r;
}
Reported& Losses() {
  static Reported& r = *new Reported;
  return r;
}
// Set in a forked child, whose copy of Rates' lock a thread of the parent may have held.
bool g_forked = false;
CountedBound& Rate() {
  static CountedBound& b = CountedBound::Make(3, 16, [](std::span<const FormLimiter::LeftOut> l, std::uint32_t) {
    if (!g_forked) Rates().Add(l);
  });
  return b;
}
CountedBound& Loss() {
  static CountedBound& b = CountedBound::Make(0, 4, [](std::span<const FormLimiter::LeftOut> l, std::uint32_t) {
    Losses().Add(l);
  });
  return b;
}

std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream f(task.path() / "comm");
    std::string name;
    std::getline(f, name);
    names.push_back(name);
  }
  return names;
}

// What passes the rate and what is counted add up to what was tried; the reporter writes the
// counts of every bound within a second or two, the first loss's example with its count, and one
// thread, named, reports for all bounds.
TEST(CountedBound, PassesTheRateCountsTheRestAndOneNamedThreadReportsEveryBound) {
  plindor::log::ResetCountsForTest();
  Rates().Clear();
  Losses().Clear();
  int passed = 0;
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) passed += Rate().Admit("10.0.0.1") ? 1 : 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Loss().Admit("", [i] { return "reason " + std::to_string(i); }));
  EXPECT_GE(passed, 3);
  EXPECT_LE(passed, 3 * (seconds + 1));
  {
    std::unique_lock lock(Rates().mu);
    EXPECT_TRUE(Rates().cv.wait_for(lock, 10s, [&] { return Rates().Total("10.0.0.1") == 50u - passed; }))
        << Rates().Total("10.0.0.1");
  }
  {
    std::unique_lock lock(Losses().mu);
    ASSERT_TRUE(Losses().cv.wait_for(lock, 10s, [&] { return Losses().Total("") == 4u; }));
    EXPECT_EQ(Losses().lines[0][0].example, "reason 0");
  }
  std::vector<std::string> names = ThreadNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "log-counts"), 1) << testing::PrintToString(names);
}

// A reset forgets what was counted and starts the second afresh: a test sees only its own.
TEST(CountedBound, AResetForgetsTheCountsAndTheSecondsLines) {
  plindor::log::ResetCountsForTest();
  Rates().Clear();
  for (int i = 0; i < 10; ++i) Rate().Admit("10.0.0.2");
  plindor::log::ResetCountsForTest();
  EXPECT_TRUE(Rate().Admit("10.0.0.2"));
  plindor::log::WriteCountsNow();
  std::lock_guard lock(Rates().mu);
  EXPECT_EQ(Rates().Total("10.0.0.2"), 0u);
}

// A child forked while other threads count goes on counting and writing its lines: the lock was
// not held by a thread that did not come along.
TEST(CountedBound, AForkedChildCountsAndReportsWhileTheParentsThreadsCount) {
  // Both bounds exist before any thread counts: a child forked while another thread was still
  // making one would find its first-use guard held for ever.
  Rate();
  Loss();
  std::atomic<bool> stop{false};
  std::vector<std::jthread> counting;
  struct Stop {
    std::atomic<bool>& stop;
    ~Stop() { stop = true; }
  } stopping{stop};
  for (int t = 0; t < 3; ++t)
    counting.emplace_back([&, t] {
      while (!stop) Rate().Admit("10.0.1." + std::to_string(t));
    });
  for (int i = 0; i < 40; ++i) {
    // The parent's reporter may be inside this test's sink at fork: hold its lock across, so the
    // child's copy is not held by a thread that did not come along.
    Losses().mu.lock();
    pid_t child = ::fork();
    Losses().mu.unlock();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_forked = true;
      for (int n = 0; n < 10; ++n) Loss().Admit("");
      plindor::log::WriteCountsNow();
      ::_exit(Losses().Total("") >= 10 ? 0 : 3);
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    if (done == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    ASSERT_EQ(done, child) << "the child hung at fork " << i;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
