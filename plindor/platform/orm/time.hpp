// The point-in-time type of record fields: microseconds since the Unix epoch, with a distinct
// zero value (no time) that NULL and zero dates read as. Database wall-clock values are taken in
// a fixed zone (+08:00 unless the DSN says UTC). Plain value; safe to share. The clock seam is
// process-wide and meant to be set by tests before any statement runs.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>

#include "plindor/platform/sys_time.hpp"

namespace plindor::orm {

class Time {
 public:
  using Micros = std::chrono::microseconds;
  using SysTime = plindor::SysTime;

  constexpr Time() = default;  // the zero time
  constexpr explicit Time(SysTime t) : us_(t.time_since_epoch().count()) {}

  static Time Now();                                  // through the clock seam
  static constexpr Time FromUnix(std::int64_t seconds) { return Time(SysTime(std::chrono::seconds(seconds))); }
  static constexpr Time FromUnixMicro(std::int64_t us) { return Time(SysTime(Micros(us))); }
  // A wall-clock reading in a zone `offset` east of UTC.
  static Time FromWall(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                       unsigned second = 0, unsigned micro = 0,
                       std::chrono::seconds offset = kChinaOffset);

  constexpr bool IsZero() const { return us_ == kZeroMicros; }
  constexpr std::int64_t Unix() const { return floor_div(us_, 1000000); }
  constexpr std::int64_t UnixMicro() const { return us_; }
  constexpr SysTime ToSys() const { return SysTime(Micros(us_)); }

  struct Wall {
    int year;
    unsigned month, day, hour, minute, second, micro;
  };
  Wall ToWall(std::chrono::seconds offset = kChinaOffset) const;

  // "2006-01-02T15:04:05.999999+08:00", trailing fraction zeros dropped; zero time
  // "0001-01-01T00:00:00Z".
  std::string Rfc3339(std::chrono::seconds offset = kChinaOffset) const;
  // "2006-01-02 15:04:05[.ffffff]" in the zone, for SQL logs.
  std::string SqlText(std::chrono::seconds offset = kChinaOffset) const;

  friend constexpr auto operator<=>(const Time&, const Time&) = default;

  static constexpr std::chrono::seconds kChinaOffset{8 * 3600};

 private:
  static constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
  }
  // 0001-01-01 00:00:00 UTC, the zero time other peers write for "no time".
  static constexpr std::int64_t kZeroMicros = -62135596800LL * 1000000;
  std::int64_t us_ = kZeroMicros;
};

// A soft-delete marker: empty, or the time the row was deleted.
struct DeletedAt {
  Time time;
  bool valid = false;
  friend bool operator==(const DeletedAt&, const DeletedAt&) = default;
};

// Replaces the clock behind Time::Now (an empty function restores the system clock).
void SetClockForTesting(std::function<Time()> clock);

}  // namespace plindor::orm
