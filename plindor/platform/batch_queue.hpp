// A bounded queue from many threads to one background thread that takes what has gathered as one
// batch. While items keep coming the background thread lingers a moment after a batch before it
// sleeps, and a producer wakes it only once it sleeps: under steady load handing an item over
// costs no system call. Items that are there when it looks wait up to that moment for more, unless
// the queue is half full, so that one batch carries many. Items that come seldom (the thread slept
// longer than it lingers) wait a little longer for company, since each batch costs wake-ups of its
// own; a flush, a filling queue or the end cuts every such wait short.
// A full queue makes producers wait or drops the item, as chosen. Push and Flush are safe from
// any thread; the consumer runs on the queue's own thread, started by the first push. A queue
// that goes away consumes what it holds first.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace plindor {

template <class T>
class BatchQueue {
 public:
  enum class WhenFull { Wait, Drop };
  // Gets each batch in order of arrival, and how many items were dropped since the last one.
  using Consumer = std::function<void(std::vector<T>& batch, std::size_t dropped)>;

  // How long items after a pause wait for company at most (kGatherCount of them end it sooner).
  static constexpr std::chrono::milliseconds kGather{100};
  static constexpr std::size_t kGatherCount = 64;

  // `name`: the thread's name (at most 15 characters), to tell it apart in a profile. `gather`:
  // kGather but in tests.
  BatchQueue(const char* name, std::size_t capacity, WhenFull when_full, std::chrono::microseconds linger,
             Consumer consume, std::chrono::milliseconds gather = kGather)
      : name_(name),
        capacity_(capacity),
        when_full_(when_full),
        linger_(linger),
        gather_(gather),
        consume_(std::move(consume)) {}
  ~BatchQueue() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      Wake();
    }
    if (thread_.joinable()) thread_.join();
  }
  BatchQueue(const BatchQueue&) = delete;
  BatchQueue& operator=(const BatchQueue&) = delete;

  // False when the queue was full and drops.
  bool Push(T item) {
    std::unique_lock lock(mu_);
    if (queue_.size() >= capacity_) {
      if (when_full_ == WhenFull::Drop) {
        ++dropped_;
        return false;
      }
      Wake();
      room_.wait(lock, [&] { return queue_.size() < capacity_; });
    }
    if (!started_) {
      started_ = true;
      thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), name_);
        Run();
      });
    }
    queue_.push_back(std::move(item));
    ++pushed_;
    if (sleeping_ || queue_.size() >= capacity_ || queue_.size() == capacity_ / 2 ||
        (gathering_ && queue_.size() == kGatherCount))
      Wake();
    return true;
  }

  // Returns once every item pushed before the call has been consumed.
  void Flush() {
    std::unique_lock lock(mu_);
    std::uint64_t target = pushed_;
    ++flushers_;
    if (consumed_ < target) Wake();
    consumed_cv_.wait(lock, [&] { return consumed_ >= target; });
    --flushers_;
  }
  // The same, giving up after `limit`: true when every item pushed before the call was consumed.
  bool Flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    std::uint64_t target = pushed_;
    ++flushers_;
    if (consumed_ < target) Wake();
    bool done = consumed_cv_.wait_for(lock, limit, [&] { return consumed_ >= target; });
    --flushers_;
    return done;
  }

  // For fork: the child has no consumer thread, and the parent consumes what was queued.
  void LockForFork() { mu_.lock(); }
  void UnlockInParent() { mu_.unlock(); }
  void ResetInChild() {
    queue_.clear();
    consumed_ = pushed_;
    started_ = sleeping_ = woken_ = false;
    flushers_ = 0;
    new (&thread_) std::thread;  // the parent's thread: not ours to join
    // Waiters recorded in them were threads of the parent.
    new (&ready_) std::condition_variable;
    new (&room_) std::condition_variable;
    new (&consumed_cv_) std::condition_variable;
    mu_.unlock();
  }

 private:
  void Wake() {
    woken_ = true;
    sleeping_ = false;
    ready_.notify_one();
  }

  void Run() {
    std::vector<T> batch;
    bool steady = true;  // the last sleep was shorter than the linger
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty() && dropped_ == 0) {
        if (stop_) return;
        // Linger without asking to be woken while items keep coming; then sleep until a producer
        // wakes us.
        woken_ = false;
        if (steady) ready_.wait_for(lock, linger_, [&] { return woken_; });
        const auto slept_from = std::chrono::steady_clock::now();
        while (queue_.empty() && dropped_ == 0 && !stop_) {
          sleeping_ = true;
          ready_.wait(lock);
        }
        sleeping_ = false;
        if (queue_.empty() && dropped_ == 0) return;
        steady = std::chrono::steady_clock::now() - slept_from < linger_;
        if (!steady) {
          // Enough company ends the wait: a burst after a pause goes out in batches of a moderate
          // size instead of one that held everything gathered.
          gathering_ = true;
          ready_.wait_for(lock, gather_, [&] {
            return stop_ || flushers_ > 0 || queue_.size() >= std::min(kGatherCount, capacity_ / 2);
          });
          gathering_ = false;
        }
      } else if (!stop_ && !woken_ && queue_.size() < capacity_ / 2) {
        // Under steady load: let more gather before the next batch, so one write carries many
        // items instead of one. A flush, a filling queue or the end cuts the wait short.
        ready_.wait_for(lock, linger_, [&] { return woken_ || stop_; });
      }
      woken_ = false;
      batch.swap(queue_);
      std::size_t dropped = std::exchange(dropped_, 0);
      lock.unlock();
      room_.notify_all();
      consume_(batch, dropped);
      std::size_t n = batch.size();
      batch.clear();
      lock.lock();
      consumed_ += n;
      consumed_cv_.notify_all();
    }
  }

  const char* const name_;
  const std::size_t capacity_;
  const WhenFull when_full_;
  const std::chrono::microseconds linger_;
  // A seldom item's wait for others: short beside what a reader of the log or the stream
  // notices, long beside an operator's pace of requests, so that one wake-up of each thread down
  // the line serves a dozen requests or more.
  const std::chrono::milliseconds gather_;
  const Consumer consume_;
  std::thread thread_;

  std::mutex mu_;
  std::condition_variable ready_, room_, consumed_cv_;
  std::vector<T> queue_;
  std::size_t dropped_ = 0;
  std::uint64_t pushed_ = 0, consumed_ = 0;
  bool started_ = false;
  bool stop_ = false;
  bool sleeping_ = false;  // the consumer waits for a wake-up
  bool woken_ = false;     // a wake-up since the consumer last looked
  bool gathering_ = false;  // the consumer waits for company after a pause
  std::size_t flushers_ = 0;  // callers of Flush waiting
};

}  // namespace plindor
