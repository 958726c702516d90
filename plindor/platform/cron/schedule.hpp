// When a job runs: a five-field cron expression (minute hour day-of-month month day-of-week, in the
// process's local zone; names, ranges, lists, steps, "?" and the @hourly…@yearly shorthands) or
// "@every <duration>" ("10s", "1m30s", "1.5h"; whole seconds, at least one). Immutable once
// parsed; safe to share between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "plindor/platform/error.hpp"

namespace plindor::cron {

using TimePoint = std::chrono::system_clock::time_point;

class Schedule {
 public:
  static Result<Schedule> Parse(std::string_view spec);

  // The first activation strictly after `t`; the epoch when none falls within five years.
  TimePoint Next(TimePoint t) const;

 private:
  // Bit i set: value i allowed. Bit 63 marks a field given as "*" or "?".
  std::uint64_t minute_ = 0, hour_ = 0, dom_ = 0, month_ = 0, dow_ = 0;
  std::chrono::seconds every_{0};  // non-zero: a constant delay instead of the fields
};

}  // namespace plindor::cron
