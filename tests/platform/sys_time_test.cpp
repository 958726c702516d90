/*
 * Pins the range and rounding of the time helpers: conversions from Unix seconds and milliseconds,
 * the way back to seconds, and addition. Both tests walk a table whose expected value is a time,
 * or nullopt once the result leaves years 1 to 9999. The rows sit on each edge and one step past
 * it.
 */
#include "plindor/platform/sys_time.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace std::chrono;
using plindor::SysTime;

// Builds the expected values from the calendar rather than through the helpers under test. The
// date isn't validated, so pass a real one.
SysTime Utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return SysTime(sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss));
}

TEST(SysTime, UnixSecondsAndMillisOfYearsOneTo9999) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t seconds;
    std::optional<SysTime> want;
  } cases[] = {
      {-62'135'596'800, Utc(1, 1, 1)},
      {-62'135'596'801, std::nullopt},
      {-9'435'484'800, Utc(1671, 1, 1)},  // before the nanosecond clock's first year
      {10'413'792'000, Utc(2300, 1, 1)},  // after its last
      {253'402'300'799, Utc(9999, 12, 31, 23, 59, 59)},
      {253'402'300'800, std::nullopt},  // 10000-01-01
      {kMax, std::nullopt},
      {kMin, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plindor::TimeFromUnix(c.seconds), c.want) << c.seconds;
    // Keeps the multiplication by 1000 from overflowing: kMax and kMin are skipped, while the rows
    // one second out of range still go through the millisecond conversion.
    if (c.seconds > kMin / 1000 && c.seconds < kMax / 1000) {
      EXPECT_EQ(plindor::TimeFromUnixMillis(c.seconds * 1000), c.want) << c.seconds;
    }
  }
  // The last millisecond ends in .999000 and kLastTime in .999999, hence the 999 microseconds.
  EXPECT_EQ(plindor::TimeFromUnixMillis(253'402'300'799'999), plindor::kLastTime - microseconds(999));
  EXPECT_FALSE(plindor::TimeFromUnixMillis(kMax));
  EXPECT_EQ(plindor::UnixSeconds(SysTime(microseconds(-1))), -1);  // rounds down before 1970
}

TEST(SysTime, ArithmeticStaysInsideTheYears) {
  struct Case {
    SysTime t;
    microseconds d;
    std::optional<SysTime> want;
  } cases[] = {
      {Utc(2300, 1, 1), days(1), Utc(2300, 1, 2)},
      {Utc(9999, 12, 30, 23, 59, 59), days(1), Utc(9999, 12, 31, 23, 59, 59)},
      {Utc(9999, 12, 31, 23, 59, 59), days(1), std::nullopt},
      {plindor::kLastTime, microseconds(1), std::nullopt},
      {plindor::kFirstTime, -microseconds(1), std::nullopt},
      {Utc(1, 1, 2), -days(1), Utc(1, 1, 1)},
      {plindor::kLastTime, microseconds::max(), std::nullopt},  // would wrap
      {plindor::kFirstTime, microseconds::min(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(plindor::AddTime(c.t, c.d), c.want) << c.t.time_since_epoch().count();
}

}  // namespace
