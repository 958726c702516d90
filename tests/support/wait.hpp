// Waiting in tests for an event rather than a fixed time: a condition looked at every millisecond
// until it holds or the limit runs out, so that a busy machine only makes the wait longer.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// True once `done` holds; false when it still doesn't after `limit`.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace testsupport
