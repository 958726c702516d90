#include "plindor/platform/batch_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace plindor {
namespace {

using namespace std::chrono_literals;

// A consumer that holds its first batch until released, so the queue fills behind it.
struct Gate {
  std::mutex mu;
  std::vector<int> seen;
  std::size_t dropped = 0;
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;

  BatchQueue<int>::Consumer Consumer() {
    return [this](std::vector<int>& batch, std::size_t d) {
      bool wait = false;
      {
        std::lock_guard lock(mu);
        seen.insert(seen.end(), batch.begin(), batch.end());
        dropped += d;
        wait = std::exchange(first, false);
      }
      if (wait) {
        entered.set_value();
        released.wait();
      }
    };
  }
};

TEST(BatchQueue, AFullDroppingQueueCountsWhatItDroppedAndReportsItWithTheNextBatch) {
  Gate g;
  BatchQueue<int> q("test-drop", 3, BatchQueue<int>::WhenFull::Drop, 1ms, g.Consumer());
  ASSERT_TRUE(q.Push(0));
  g.entered.get_future().wait();  // the consumer holds item 0
  std::vector<bool> taken;
  for (int i = 1; i <= 5; ++i) taken.push_back(q.Push(i));
  EXPECT_EQ(taken, (std::vector<bool>{true, true, true, false, false}));
  g.release.set_value();
  q.Flush();
  std::lock_guard lock(g.mu);
  EXPECT_EQ(g.seen, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(g.dropped, 2u);
}

TEST(BatchQueue, AFullWaitingQueueHoldsTheProducerAndLosesNothing) {
  Gate g;
  BatchQueue<int> q("test-wait", 2, BatchQueue<int>::WhenFull::Wait, 1ms, g.Consumer());
  ASSERT_TRUE(q.Push(0));
  g.entered.get_future().wait();
  ASSERT_TRUE(q.Push(1));
  ASSERT_TRUE(q.Push(2));
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    q.Push(3);  // waits: the queue holds two
    pushed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(pushed.load());
  g.release.set_value();
  producer.join();
  q.Flush();
  std::lock_guard lock(g.mu);
  EXPECT_EQ(g.seen, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(g.dropped, 0u);
}

// Items pushed while the consumer lingers after a batch are taken without a wake-up, yet Flush
// does not wait out the linger.
TEST(BatchQueue, FlushReturnsOnceEverythingBeforeItIsConsumed) {
  std::atomic<int> consumed{0};
  BatchQueue<int> q("test-flush", 100, BatchQueue<int>::WhenFull::Wait, 10s,
                    [&](std::vector<int>& batch, std::size_t) { consumed += static_cast<int>(batch.size()); });
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10; ++i) q.Push(i);
    auto start = std::chrono::steady_clock::now();
    q.Flush();
    EXPECT_EQ(consumed.load(), 10 * (round + 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

// Records each batch's size; `consumed` counts the items.
struct Batches {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::size_t> sizes;
  std::size_t consumed = 0;

  BatchQueue<int>::Consumer Consumer() {
    return [this](std::vector<int>& batch, std::size_t) {
      std::lock_guard lock(mu);
      sizes.push_back(batch.size());
      consumed += batch.size();
      cv.notify_all();
    };
  }
  bool WaitFor(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return consumed >= n; });
  }
  std::vector<std::size_t> Sizes() {
    std::lock_guard lock(mu);
    return sizes;
  }
};

// One item consumed, then a pause far longer than the linger: the next items come after a pause.
void Pause(BatchQueue<int>& q) {
  q.Push(-1);
  q.Flush();
  std::this_thread::sleep_for(200ms);  // makes the pause; a busy machine only lengthens it
}

// After a pause items wait for company: what ends the wait is the gathering count, half the
// queue, a flush, or the time. With a gathering time no test could wait out, only the others can.
TEST(BatchQueue, ItemsAfterAPauseGatherUntilEnoughHaveComeOrAFlush) {
  constexpr std::size_t kCount = BatchQueue<int>::kGatherCount;
  {
    Batches b;
    BatchQueue<int> q("test-gather", 1000, BatchQueue<int>::WhenFull::Wait, 1ms, b.Consumer(), 1h);
    Pause(q);
    for (std::size_t i = 0; i < kCount; ++i) q.Push(static_cast<int>(i));
    ASSERT_TRUE(b.WaitFor(1 + kCount)) << "the gathering count did not end the wait";
    EXPECT_EQ(b.Sizes(), (std::vector<std::size_t>{1, kCount}));
  }
  {
    Batches b;  // half of a small queue ends it too
    BatchQueue<int> q("test-gather", 8, BatchQueue<int>::WhenFull::Wait, 1ms, b.Consumer(), 1h);
    Pause(q);
    for (int i = 0; i < 4; ++i) q.Push(i);
    ASSERT_TRUE(b.WaitFor(1 + 4)) << "half the queue did not end the wait";
    EXPECT_EQ(b.Sizes(), (std::vector<std::size_t>{1, 4}));
  }
  {
    Batches b;  // a few items go out together at a flush
    BatchQueue<int> q("test-gather", 1000, BatchQueue<int>::WhenFull::Wait, 1ms, b.Consumer(), 1h);
    Pause(q);
    for (int i = 0; i < 3; ++i) q.Push(i);
    q.Flush();
    EXPECT_EQ(b.Sizes(), (std::vector<std::size_t>{1, 3}));
  }
  {
    Batches b;  // with the real gathering time, a lone item still goes out by itself
    BatchQueue<int> q("test-gather", 1000, BatchQueue<int>::WhenFull::Wait, 1ms, b.Consumer());
    Pause(q);
    q.Push(0);
    ASSERT_TRUE(b.WaitFor(2)) << "a lone item after a pause was never consumed";
  }
}

}  // namespace
}  // namespace plindor
