/*
 * Turns Unix seconds into local calendar texts and day bounds. The texts and the bounds all go
 * through Local, so they agree on the zone and on what happens to a time that cannot be
 * represented.
 */
#include "plindor/forms/local_time.hpp"

#include <fmt/format.h>

#include <ctime>

namespace plindor::forms {

namespace {

std::tm Local(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // The zeroed value prints as the day 1900-01-00 instead of leaving undefined fields.
  if (!localtime_r(&t, &tm)) tm = std::tm{};  // beyond the years the C library can represent
  return tm;
}

}  // namespace

std::string LocalDayText(std::int64_t unix_seconds) {
  std::tm tm = Local(unix_seconds);
  // The LL suffix widens the sum, so a very large tm_year cannot overflow an int.
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday);
}

std::string LocalStampText(std::int64_t unix_seconds) {
  std::tm tm = Local(unix_seconds);
  return fmt::format("{:04}-{:02}-{:02}_{:02}:{:02}:{:02}", tm.tm_year + 1900LL, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::pair<std::int64_t, std::int64_t> LocalDayBounds(std::int64_t unix_seconds) {
  std::tm tm = Local(unix_seconds);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // Lets mktime work out daylight saving for midnight itself, which may differ from the given
  // moment.
  tm.tm_isdst = -1;
  std::int64_t start = std::mktime(&tm);
  // Built separately, not as start plus 86,399, because a day with a clock change lasts 23 or 25
  // hours.
  std::tm end = Local(unix_seconds);
  end.tm_hour = 23;
  end.tm_min = 59;
  end.tm_sec = 59;
  end.tm_isdst = -1;
  return {start, static_cast<std::int64_t>(std::mktime(&end))};
}

std::int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace plindor::forms
