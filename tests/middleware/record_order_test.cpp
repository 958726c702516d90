#include "plindor/middleware/record_order.hpp"

#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/log/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plindor::middleware {
namespace {

using namespace std::chrono_literals;

// What the order handed on, in its order; waits for it until a deadline.
struct HandedOn {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> items;
  RecordOrder::HandOn Of(int n) {
    return [this, n] {
      std::lock_guard lock(mu);
      items.push_back(n);
      cv.notify_all();
    };
  }
  std::vector<int> After(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, limit, [&] { return items.size() >= count; });
    return items;
  }
};

// Places filled in any order go on in the order they were taken; a place given up, or left
// empty when its slot goes, holds nothing back.
TEST(RecordOrder, HandsOnInTheOrderOfThePlaces) {
  enum Step { kFill, kGiveUp };
  struct Case {
    const char* name;
    std::vector<std::pair<int, Step>> steps;  // place index, what happens to it
    std::vector<int> handed_on;
  };
  const std::vector<Case> cases = {
      {"in order", {{0, kFill}, {1, kFill}, {2, kFill}}, {0, 1, 2}},
      {"the last first", {{2, kFill}, {1, kFill}, {0, kFill}}, {0, 1, 2}},
      {"the first given up last", {{2, kFill}, {1, kFill}, {0, kGiveUp}}, {1, 2}},
      {"one given up between", {{0, kFill}, {2, kFill}, {1, kGiveUp}}, {0, 2}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    RecordOrder order(10s);
    HandedOn out;
    std::vector<RecordPlace> places;
    for (int i = 0; i < 3; ++i) places.push_back(order.Take());
    for (std::size_t i = 1; i < places.size(); ++i) {
      EXPECT_GT(places[i].number, places[i - 1].number);
      EXPECT_GE(places[i].timestamp, places[i - 1].timestamp);
    }
    for (const auto& [at, step] : k.steps) {
      if (step == kFill) order.Put(places[at].number, out.Of(at));
      else order.GiveUp(places[at].number);
    }
    EXPECT_TRUE(order.WaitPassed(std::chrono::steady_clock::now()));
    EXPECT_EQ(out.items, k.handed_on);
  }
}

// A place that stays open holds the records after it back for the longest wait only; its own
// record goes on when it comes.
TEST(RecordOrder, AnOpenPlaceIsPassedOverAfterTheLongestWait) {
  RecordOrder order(50ms);
  HandedOn out;
  RecordPlace stuck = order.Take(), next = order.Take();
  order.Put(next.number, out.Of(2));
  EXPECT_EQ(out.After(1), std::vector<int>{2});
  order.Put(stuck.number, out.Of(1));
  EXPECT_EQ(out.After(2), (std::vector<int>{2, 1}));

  // A place that gets stuck while the watcher still waits for an earlier one's time is passed
  // over too.
  RecordPlace first = order.Take(), stuck_again = order.Take(), behind = order.Take();
  order.Put(behind.number, out.Of(5));
  order.Put(first.number, out.Of(3));
  EXPECT_EQ(out.After(4), (std::vector<int>{2, 1, 3, 5}));
  order.Put(stuck_again.number, out.Of(4));
  EXPECT_EQ(out.After(5), (std::vector<int>{2, 1, 3, 5, 4}));

  // Once everything is passed (the shutdown), a record goes on as it comes.
  RecordPlace open = order.Take(), later = order.Take();
  order.Put(later.number, out.Of(7));
  order.PassAll();
  EXPECT_EQ(out.After(6), (std::vector<int>{2, 1, 3, 5, 4, 7}));
  order.Put(open.number, out.Of(6));
  EXPECT_EQ(out.After(7), (std::vector<int>{2, 1, 3, 5, 4, 7, 6}));
}

// A hand-on that throws loses its own record only: what it held is freed at once, the rest of its
// drain goes on in order, and the order still moves. The loss is counted in a line of the main log.
TEST(RecordOrder, AHandOnThatThrowsLosesOnlyItsOwnRecordAndIsCounted) {
  log::ResetCountsForTest();
  RecordOrder order(10s);
  HandedOn out;
  auto held = std::make_shared<int>(0);  // what the throwing hand-on holds, as a record its room
  RecordPlace first = order.Take(), throws = order.Take(), after = order.Take();
  order.Put(after.number, out.Of(3));
  order.Put(throws.number, [held] { throw std::runtime_error("no room for it"); });
  EXPECT_EQ(held.use_count(), 2);
  order.Put(first.number, out.Of(1));  // this drain runs all three
  EXPECT_TRUE(order.WaitPassed(std::chrono::steady_clock::now()));
  EXPECT_EQ(out.items, (std::vector<int>{1, 3}));
  EXPECT_EQ(held.use_count(), 1);

  // Also one that goes on as it comes, and the next drain.
  RecordPlace passed = order.Take(), next = order.Take();
  order.GiveUp(passed.number);
  order.Put(passed.number, [] { throw 7; });
  order.Put(next.number, out.Of(4));
  EXPECT_EQ(out.After(3), (std::vector<int>{1, 3, 4}));

  ::testing::internal::CaptureStderr();  // the main log before its set-up
  log::WriteCountsNow();
  log::Flush();
  std::string main_log = ::testing::internal::GetCapturedStderr();
  std::size_t line = main_log.find("record order: 2 records not handed on: no room for it");
  EXPECT_NE(line, std::string::npos) << main_log;
}

// Places taken and filled from many threads at once go on in the order of their numbers, each
// once, also while an early place stays open behind more places than the order first has room for.
TEST(RecordOrder, ManyThreadsHandOnInTheOrderOfTheirPlaces) {
  constexpr int kThreads = 8, kEach = 5'000;
  RecordOrder order(60s);
  std::vector<std::uint64_t> handed;  // hand-ons run one at a time
  RecordPlace first = order.Take();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        RecordPlace p = order.Take();
        if (i % 7 == 3) order.GiveUp(p.number);
        else order.Put(p.number, [&handed, n = p.number] { handed.push_back(n); });
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(handed.empty());  // all behind the first place
  order.Put(first.number, [&handed, n = first.number] { handed.push_back(n); });
  ASSERT_TRUE(order.WaitPassed(std::chrono::steady_clock::now() + 10s));
  std::size_t given_up = kThreads * ((kEach - 4) / 7 + 1);
  ASSERT_EQ(handed.size(), 1 + kThreads * kEach - given_up);
  for (std::size_t i = 1; i < handed.size(); ++i) ASSERT_LT(handed[i - 1], handed[i]) << "at " << i;

  // The same with nothing held back: whoever completes the head hands on, the others leave it.
  handed.clear();
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        RecordPlace p = order.Take();
        order.Put(p.number, [&handed, n = p.number] { handed.push_back(n); });
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(order.WaitPassed(std::chrono::steady_clock::now() + 10s));
  ASSERT_EQ(handed.size(), std::size_t{kThreads * kEach});
  for (std::size_t i = 1; i < handed.size(); ++i) ASSERT_LT(handed[i - 1], handed[i]) << "at " << i;
}

}  // namespace
}  // namespace plindor::middleware
