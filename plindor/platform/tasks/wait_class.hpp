// How the task on this thread may wait for a place in a shared pool (a database's connections) or
// call a peer (PeerBound).
// The engine marks each request's chain: a cheap chain runs on the threads every connection needs
// (the I/O lanes, the cheap workers), so it never waits long; a heavy chain may wait a bounded time.
// Work outside a request waits as long as its own context allows. A scope belongs to one thread.
#pragma once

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

}  // namespace plindor::tasks
