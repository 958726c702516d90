// The order records go on in: each takes a numbered place, its timestamp read under the same lock
// (so the numbers' order is the timestamps', unless the system clock steps back), and is handed on
// once every place before it was filled or given up. A place still open after the longest wait is
// passed over, so a request that never fills its place holds the others back only that long; a
// record that fills a passed place goes on at once, out of its order. Hand-ons run under the
// order's lock, one at a time: each must return at once and must not call back. Thread-safe.
#pragma once

#include "plindor/middleware/logger.hpp"
#include "plindor/platform/adaptive_mutex.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>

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
  // Hands on what waits, passing over the open places; from now on each record goes on as it comes.
  void PassAll();

 private:
  using Clock = std::chrono::steady_clock;
  void Advance(Clock::time_point now);
  void Watch();

  const std::chrono::milliseconds longest_wait_;
  // Every request takes it twice (its place, then its record), from every I/O thread at once.
  AdaptiveMutex mu_;
  std::condition_variable_any watch_cv_, passed_cv_;
  int passed_waiters_ = 0;  // in WaitPassed: only then is a passed place told
  std::uint64_t next_ = 1;  // the next place to take
  std::uint64_t head_ = 1;  // the first place not yet handed on; open whenever it is below next_
  std::map<std::uint64_t, Clock::time_point> open_;  // taken, neither filled nor given up
  std::map<std::uint64_t, HandOn> ready_;           // filled, waiting for the places before them
  bool unordered_ = false;
  bool stop_ = false;
  std::thread watcher_;  // started when a record first waits behind an open place
  bool watcher_idle_ = false;  // it waits with no place's time to wait for
};

}  // namespace plindor::middleware
