// Trade numbers that no two payments of one process share. A number is CreateOutTradeNo of a
// second: the payment's own, or, when that second is already taken for the id, the next one not
// yet given, so two settlements of one player in one second keep the platforms' form and length.
// Safe to share between threads; the lock is held for no I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace plindor::pay {

class TradeNumbers {
 public:
  using Clock = std::function<std::chrono::sys_seconds()>;
  // No clock: the system's.
  explicit TradeNumbers(Clock clock = {});

  std::string Next(std::int64_t id);

 private:
  Clock clock_;
  std::mutex mutex_;
  // Per id, the last second given, while it is not yet in the past: as many entries as ids
  // settled within the last few seconds.
  std::map<std::int64_t, std::chrono::sys_seconds> last_;
};

}  // namespace plindor::pay
