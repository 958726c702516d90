/*
 * Makes SysTime values from clock readings, Unix counts and sums, giving nothing for a count or
 * sum outside kFirstTime to kLastTime. Unix counts are checked in their own unit, before the
 * conversion to microseconds multiplies them and could overflow.
 */
#include "plindor/platform/sys_time.hpp"

#include <limits>

namespace plindor {

using std::chrono::microseconds;

SysTime NowTime() { return FromSystemClock(std::chrono::system_clock::now()); }

std::optional<SysTime> TimeFromUnix(std::int64_t seconds) {
  constexpr std::int64_t first = std::chrono::floor<std::chrono::seconds>(kFirstTime).time_since_epoch().count();
  // Rounds down to 253402300799, so that second still passes and 253402300800 gives nothing.
  constexpr std::int64_t last = std::chrono::floor<std::chrono::seconds>(kLastTime).time_since_epoch().count();
  if (seconds < first || seconds > last) return std::nullopt;
  return SysTime(std::chrono::seconds(seconds));
}

std::optional<SysTime> TimeFromUnixMillis(std::int64_t millis) {
  constexpr std::int64_t first = std::chrono::floor<std::chrono::milliseconds>(kFirstTime).time_since_epoch().count();
  constexpr std::int64_t last = std::chrono::floor<std::chrono::milliseconds>(kLastTime).time_since_epoch().count();
  if (millis < first || millis > last) return std::nullopt;
  return SysTime(std::chrono::milliseconds(millis));
}

std::optional<SysTime> AddTime(SysTime t, microseconds d) {
  std::int64_t sum = 0;
  // A large d can overflow the count before InTimeRange could judge it.
  if (__builtin_add_overflow(t.time_since_epoch().count(), d.count(), &sum)) return std::nullopt;
  SysTime out{microseconds(sum)};
  if (!InTimeRange(out)) return std::nullopt;
  return out;
}

}  // namespace plindor
