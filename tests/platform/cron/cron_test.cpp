/*
 * Drives the cron scheduler in two ways: by calling RunDue with chosen times, and by its own
 * thread reading an injected clock. Neither way waits for real seconds to pass between
 * activations.
 */
#include "plindor/platform/cron/cron.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace {

using plindor::cron::Cron;
using plindor::cron::TimePoint;
using std::chrono::seconds;

const TimePoint kT0 = std::chrono::system_clock::from_time_t(1714536000);

TEST(Cron, RunsDueJobsInOrderAndSkipsMissedActivations) {
  Cron c([] { return kT0; });
  std::vector<std::string> ran;
  ASSERT_TRUE(c.AddFunc("@every 10s", [&] { ran.push_back("first"); }));
  ASSERT_TRUE(c.AddFunc("@every 10s", [&] { ran.push_back("second"); }));
  ASSERT_TRUE(c.AddFunc("@every 1m", [&] { ran.push_back("minute"); }));

  c.RunDue(kT0 + seconds(9));
  EXPECT_TRUE(ran.empty());
  c.RunDue(kT0 + seconds(10));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  ran.clear();
  c.RunDue(kT0 + seconds(65));  // four activations late: runs once, next at 75 s
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "minute"}));
  ran.clear();
  // The next run counts from the late one: 65 + 10 = 75. Had the original rhythm been kept, 70
  // would have been due by now.
  c.RunDue(kT0 + seconds(74));
  EXPECT_TRUE(ran.empty());
  c.RunDue(kT0 + seconds(75));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST(Cron, ABadSpecAddsNothing) {
  Cron c;
  auto r = c.AddFunc("every 10s", [] {});
  ASSERT_FALSE(r);
  EXPECT_EQ(c.Size(), 0u);
}

TEST(Cron, TheThreadRunsJobsOnceTheyAreDue) {
  std::atomic<TimePoint> now{kT0};
  Cron c([&] { return now.load(); });
  std::promise<void> ran;
  std::atomic<int> runs{0};
  ASSERT_TRUE(c.AddFunc("@every 10s", [&] {
    // Setting a promise twice throws, so only the first run does it.
    if (runs.fetch_add(1) == 0) ran.set_value();
  }));
  c.Start();
  c.Start();  // a second start does nothing
  now = kT0 + seconds(10);
  // The scheduler may be waiting on the old time; adding a job wakes it to look again.
  ASSERT_TRUE(c.AddFunc("@every 1h", [] {}));
  ASSERT_EQ(ran.get_future().wait_for(seconds(30)), std::future_status::ready);
  c.Stop();
  // The clock stands at 10 s and the next activation is at 20 s, so a count above one would mean
  // the same activation ran twice.
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
