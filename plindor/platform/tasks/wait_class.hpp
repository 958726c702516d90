// How the task on this thread may wait for a place in a shared pool (a database's connections) or
// call a peer (PeerBound).
// The engine marks each request's chain: a cheap chain runs on the threads every connection needs
// (the I/O lanes, the cheap workers), so it never waits long; a heavy chain may wait a bounded time.
// Work outside a request waits as long as its own context allows. A scope belongs to one thread.
#pragma once

#include <chrono>
#include <utility>

namespace plindor::tasks {

enum class WaitClass { kBackground, kHeavy, kCheap };

inline thread_local WaitClass t_wait_class = WaitClass::kBackground;

class WaitClassScope {
 public:
  explicit WaitClassScope(WaitClass c) : previous_(std::exchange(t_wait_class, c)) {}
  ~WaitClassScope() { t_wait_class = previous_; }
  WaitClassScope(const WaitClassScope&) = delete;
  WaitClassScope& operator=(const WaitClassScope&) = delete;

 private:
  WaitClass previous_;
};

inline WaitClass CurrentWaitClass() { return t_wait_class; }

// How heavy the chain's client's requests have been (the slot time they held, on average): among
// chains waiting for a place in a pool the lighter goes first, so that small pages don't queue
// behind the connections of large ones. Zero, the lightest, outside a heavy chain.
inline thread_local std::chrono::nanoseconds t_wait_weight{0};

class WaitWeightScope {
 public:
  explicit WaitWeightScope(std::chrono::nanoseconds w) : previous_(std::exchange(t_wait_weight, w)) {}
  ~WaitWeightScope() { t_wait_weight = previous_; }
  WaitWeightScope(const WaitWeightScope&) = delete;
  WaitWeightScope& operator=(const WaitWeightScope&) = delete;

 private:
  std::chrono::nanoseconds previous_;
};

inline std::chrono::nanoseconds CurrentWaitWeight() { return t_wait_weight; }

}  // namespace plindor::tasks
