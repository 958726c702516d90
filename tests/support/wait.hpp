// Time in tests: waiting for an event rather than a fixed time (a condition looked at every
// millisecond until it holds or the limit runs out, so that a busy machine only makes the wait
// longer), and the clock's seconds that per-second rates count by.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace testsupport {

// The steady clock's whole seconds, as the per-second rates of the logs and records count them.
inline std::int64_t SteadySecond() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// True once `done` holds; false when it still doesn't after `limit`.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace testsupport
