// The time type of every moment a request, a stored file or a table brings: microseconds since
// 1970, which hold the years 1 to 9999 that such times use (the clock's nanoseconds stop at
// 1677 and 2262) and the sub-second digits the answers print. Pure values; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace plindor {

using SysTime = std::chrono::sys_time<std::chrono::microseconds>;

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59.999999Z.
inline constexpr SysTime kFirstTime{std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};
inline constexpr SysTime kLastTime{std::chrono::sys_days{std::chrono::year{10000} / 1 / 1} -
                                   std::chrono::microseconds{1}};

constexpr bool InTimeRange(SysTime t) { return kFirstTime <= t && t <= kLastTime; }

// Whole Unix seconds, rounded down.
constexpr std::int64_t UnixSeconds(SysTime t) {
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

// A reading of the system clock, to the microsecond; always fits.
constexpr SysTime FromSystemClock(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<std::chrono::microseconds>(t);
}
SysTime NowTime();

// Unix seconds or milliseconds as a time; nothing outside the years 1 to 9999.
std::optional<SysTime> TimeFromUnix(std::int64_t seconds);
std::optional<SysTime> TimeFromUnixMillis(std::int64_t millis);

// t + d, nothing when the result leaves the years 1 to 9999.
std::optional<SysTime> AddTime(SysTime t, std::chrono::microseconds d);

}  // namespace plindor
