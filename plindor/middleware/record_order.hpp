// The order records go on in: each takes a numbered place, its timestamp read under the same lock
// (so the numbers' order is the timestamps', unless the system clock steps back), and is handed on
// once every place before it was filled or given up. A place still open after the longest wait is
// passed over, so a request that never fills its place holds the others back only that long; a
// record that fills a passed place goes on at once, out of its order. Hand-ons run one at a time
// and in order, on the thread that completed the places before them, outside the order's lock:
// every request takes that lock twice, from every I/O thread, so it is held only for a slot's
// bookkeeping. A hand-on must return at once; one that throws loses its own record only, counted
// in a main-log line a second, and the order goes on. The watcher thread ("record-order") passes
// over the places left open too long. Thread-safe.
#pragma once

#include "plindor/middleware/logger.hpp"
#include "plindor/platform/adaptive_mutex.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plindor::middleware {

class RecordOrder {
 public:
  using HandOn = std::move_only_function<void()>;

  explicit RecordOrder(std::chrono::milliseconds longest_wait = std::chrono::seconds(2));
  ~RecordOrder();
  RecordOrder(const RecordOrder&) = delete;
  RecordOrder& operator=(const RecordOrder&) = delete;

  RecordPlace Take();
  // `hand_on` runs once the places before `place` are done with: at once, or on the thread that
  // completes them.
  void Put(std::uint64_t place, HandOn hand_on);
  void GiveUp(std::uint64_t place);
  // Waits until every place taken before the call is handed on or given up; false at the deadline.
  bool WaitPassed(std::chrono::steady_clock::time_point deadline);
  // Hands on what waits, passing over the open places; from now on each record goes on as it
  // comes. Returns once what waited has been handed on.
  void PassAll();

 private:
  using Clock = std::chrono::steady_clock;
  using Lock = std::unique_lock<AdaptiveMutex>;
  enum class State : std::uint8_t { kOpen, kReady, kDone };  // done: given up or passed over
  struct Slot {
    State state = State::kDone;
    Clock::time_point opened;
    HandOn hand_on;
  };
  Slot& At(std::uint64_t place) { return ring_[place & (ring_.size() - 1)]; }
  void Grow();
  // Hands on what is ready from the head, in order, passing over what has waited too long; one
  // thread at a time, the others leave it to that one.
  void Drain(Lock& lock, Clock::time_point now);
  void WakeWatcher();
  void Watch();

  const std::chrono::milliseconds longest_wait_;
  AdaptiveMutex mu_;
  std::condition_variable_any watch_cv_, passed_cv_;
  int passed_waiters_ = 0;  // in WaitPassed or PassAll: only then is a passed place told
  std::uint64_t next_ = 1;  // the next place to take
  std::uint64_t head_ = 1;  // the first place not yet taken up by a drain
  std::uint64_t handed_ = 1;  // every place before it is handed on or done with
  std::vector<Slot> ring_;  // the places from head_ to next_, at their number modulo its size
  std::size_t ready_ = 0;   // slots filled that wait for a place before them
  bool draining_ = false;
  std::vector<HandOn> batch_;  // the drain's own, run outside the lock
  bool unordered_ = false;
  bool stop_ = false;
  std::thread watcher_;  // started when a record first waits behind an open place
  bool watcher_idle_ = false;  // it waits with no place's time to wait for
};

}  // namespace plindor::middleware
