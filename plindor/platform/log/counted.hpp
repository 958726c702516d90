// "Count instead of write": a bound per key (a message form, a client address, the reason a record
// was lost) of which the first of every second pass and the rest are only counted, for one line a
// second of the counts. Every bound of the process shares one lock, held across fork, and one
// reporter thread ("log-counts"), started at the first count, which writes each bound's line while
// it has counts. Bounds live as long as the process. Thread-safe.
#pragma once

#include "plindor/platform/log/limit.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace plindor::log {

class CountedBound {
 public:
  // Writes the line of what was counted since the last one, largest first; it runs on the
  // reporter thread (or WriteCountsNow's caller), outside the lock.
  using Report = void (*)(std::span<const FormLimiter::LeftOut> counted, std::uint32_t per_second);

  // A bound for the whole process; `per_second` 0: none pass, every one is counted (losses).
  static CountedBound& Make(std::uint32_t per_second, std::size_t keys_held, Report report);

  // Whether one more of `key` passes now; one that doesn't is counted, and the first counted of
  // a key since its last line keeps `example()` (called under the lock, once a line) with it.
  bool Admit(std::string_view key, const std::function<std::string()>& example = {});

  std::uint32_t per_second() const { return limiter_.per_second(); }

 private:
  friend struct CountedBounds;
  CountedBound(std::uint32_t per_second, std::size_t keys_held, Report report)
      : limiter_(per_second, keys_held), report_(report) {}
  FormLimiter limiter_;
  Report report_;
};

// Forgets every bound's counts and starts its second afresh, once a line being written is out, so
// that a test finds only what it caused itself.
void ResetCountsForTest();
// Writes every bound's line of what it counted, now (a shutdown that must not lose a second's counts).
void WriteCountsNow();

}  // namespace plindor::log
