/*
 * Converts between Unix seconds and wall-clock text in the process's local zone. The parsers check
 * the shape from left to right, then the ranges, and return the first failure through Bad. Full
 * times and dates become seconds in LocalToUnix, which counts days and subtracts a zone offset
 * from a per-thread cache; a clock time alone stays a count of seconds and needs no zone.
 * Formatting asks localtime_r directly.
 */
#include "vandrel/platform/timefmt/timefmt.hpp"

#include <climits>

#include <fmt/format.h>

namespace vandrel::timefmt {

namespace {

constexpr std::string_view kLayout = "2006-01-02 15:04:05";

// Centuries are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// month indexes the table, so callers must have checked that it is 1 to 12.
int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Needs exactly n digits from at on and fails when the text ends sooner. After a failure out may
// hold a partial number.
bool Digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// std::unexpected converts to an expected of any value type, so parsers with different results
// share this.
std::unexpected<std::string> Bad(std::string_view text, std::string_view why, std::string_view layout = kLayout) {
  return std::unexpected(fmt::format("parsing time \"{}\" as \"{}\": {}", text, layout, why));
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Rounds down for negative years too: -1 falls in era -1, not 0.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since March 1. April 1 gives (153 * 1 + 2) / 5 = 31, the length of March.
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, so the
  // latter gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

long OffsetAt(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

// The zone's offset at an instant, remembered per hour in which it does not change: converting
// a table's times costs a lookup, not a zone computation.
long CachedOffset(std::int64_t unix_seconds) {
  struct Slot {
    std::int64_t hour = INT64_MIN;
    long offset = 0;
  };
  // One table per thread, so no lock is needed. Hours 64 apart share a slot and displace each
  // other; the stored hour tells whose offset it holds.
  static thread_local Slot slots[64];
  // Rounds down, so second -1 belongs to hour -1 and not to hour 0.
  std::int64_t hour = unix_seconds >= 0 ? unix_seconds / 3600 : (unix_seconds - 3599) / 3600;
  // The unsigned cast keeps the index within 0 to 63 for hours before 1970.
  Slot& s = slots[static_cast<std::uint64_t>(hour) % 64];
  if (s.hour == hour) return s.offset;
  long first = OffsetAt(hour * 3600), last = OffsetAt(hour * 3600 + 3599);
  if (first != last) return OffsetAt(unix_seconds);  // a change inside this hour: not remembered
  s = {hour, first};
  return first;
}

// Unix seconds of a local wall-clock time: the offset of the instant read as UTC, corrected once
// when the instant it gives lies under another offset.
std::int64_t LocalToUnix(int year, int month, int day, int hour, int minute, int second) {
  std::int64_t wall = DaysFromCivil(year, static_cast<unsigned>(month), 1) * 86400 +
                      std::int64_t{day - 1} * 86400 + hour * 3600 + minute * 60 + second;
  long offset = CachedOffset(wall);
  // Say the zone goes from +1h to +2h at 01:00 UTC. Local 01:30 first gets +2h and lands on 23:30
  // UTC, where +1h holds, so it is corrected to 00:30 UTC. Local 02:30, skipped that day, becomes
  // 01:30 UTC, which shows as 03:30.
  std::int64_t utc = wall - offset;
  long at_utc = CachedOffset(utc);
  if (at_utc != offset) utc = wall - at_utc;
  return utc;
}

// One or two digits at at; moves at past them.
bool ShortNumber(std::string_view s, std::size_t& at, int& out) {
  if (at >= s.size() || s[at] < '0' || s[at] > '9') return false;
  out = s[at++] - '0';
  // Stops after two digits; a third is left for the caller's next check to reject.
  if (at < s.size() && s[at] >= '0' && s[at] <= '9') out = out * 10 + (s[at++] - '0');
  return true;
}

}  // namespace

std::expected<std::int64_t, std::string> ParseLocalDateTime(std::string_view s) {
  int year, month, day, hour, minute, second;
  // positions of "2006-01-02 15:04:05"
  if (!Digits(s, 0, 4, year)) return Bad(s, "cannot parse year");
  // Each size test comes before the index it protects, so short text ends in an error and not in a
  // read past the end.
  if (s.size() < 5 || s[4] != '-') return Bad(s, "cannot parse separator after year");
  if (!Digits(s, 5, 2, month)) return Bad(s, "cannot parse month");
  if (s.size() < 8 || s[7] != '-') return Bad(s, "cannot parse separator after month");
  if (!Digits(s, 8, 2, day)) return Bad(s, "cannot parse day");
  if (s.size() < 11 || s[10] != ' ') return Bad(s, "cannot parse separator after day");
  if (!Digits(s, 11, 2, hour)) return Bad(s, "cannot parse hour");
  if (s.size() < 14 || s[13] != ':') return Bad(s, "cannot parse separator after hour");
  if (!Digits(s, 14, 2, minute)) return Bad(s, "cannot parse minute");
  if (s.size() < 17 || s[16] != ':') return Bad(s, "cannot parse separator after minute");
  if (!Digits(s, 17, 2, second)) return Bad(s, "cannot parse second");
  std::size_t end = 19;
  // A fraction is accepted and dropped: "12:00:00.75" gives the same second as "12:00:00". A point
  // without a digit after it stays and counts as extra text.
  if (end < s.size() && (s[end] == '.' || s[end] == ',') && end + 1 < s.size() && s[end + 1] >= '0' &&
      s[end + 1] <= '9') {
    ++end;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  }
  if (end != s.size()) return Bad(s, fmt::format("extra text \"{}\"", s.substr(end)));
  // Must come before the day check, since DaysIn indexes by month.
  if (month < 1 || month > 12) return Bad(s, "month out of range");
  if (day < 1 || day > DaysIn(month, year)) return Bad(s, "day out of range");
  // Upper bounds are enough here, because Digits takes no sign.
  if (hour > 23) return Bad(s, "hour out of range");
  if (minute > 59) return Bad(s, "minute out of range");
  if (second > 59) return Bad(s, "second out of range");

  return LocalToUnix(year, month, day, hour, minute, second);
}

std::expected<CivilDate, std::string> ParseDate(std::string_view s) {
  constexpr std::string_view layout = "2006-1-2";
  CivilDate d;
  if (!Digits(s, 0, 4, d.year)) return Bad(s, "cannot parse year", layout);
  std::size_t at = 4;
  // The test also moves at past the separator, ready for the next number.
  if (at >= s.size() || s[at++] != '-') return Bad(s, "cannot parse separator after year", layout);
  if (!ShortNumber(s, at, d.month)) return Bad(s, "cannot parse month", layout);
  if (at >= s.size() || s[at++] != '-') return Bad(s, "cannot parse separator after month", layout);
  if (!ShortNumber(s, at, d.day)) return Bad(s, "cannot parse day", layout);
  if (at != s.size()) return Bad(s, fmt::format("extra text \"{}\"", s.substr(at)), layout);
  if (d.month < 1 || d.month > 12) return Bad(s, "month out of range", layout);
  if (d.day < 1 || d.day > DaysIn(d.month, d.year)) return Bad(s, "day out of range", layout);
  return d;
}

// Does no range check of its own; the date should be one that ParseDate accepted.
std::int64_t LocalMidnight(CivilDate d) { return LocalToUnix(d.year, d.month, d.day, 0, 0, 0); }

std::expected<std::int64_t, std::string> ParseClock(std::string_view s) {
  constexpr std::string_view layout = "15:04:05";
  int hour, minute, second;
  std::size_t at = 0;
  if (!ShortNumber(s, at, hour)) return Bad(s, "cannot parse hour", layout);
  if (at >= s.size() || s[at++] != ':') return Bad(s, "cannot parse separator after hour", layout);
  if (!Digits(s, at, 2, minute)) return Bad(s, "cannot parse minute", layout);
  // Digits takes its position by value, so at is moved by hand, unlike after ShortNumber.
  at += 2;
  if (at >= s.size() || s[at++] != ':') return Bad(s, "cannot parse separator after minute", layout);
  if (!Digits(s, at, 2, second)) return Bad(s, "cannot parse second", layout);
  at += 2;
  if (at != s.size()) return Bad(s, fmt::format("extra text \"{}\"", s.substr(at)), layout);
  if (hour > 23) return Bad(s, "hour out of range", layout);
  if (minute > 59) return Bad(s, "minute out of range", layout);
  if (second > 59) return Bad(s, "second out of range", layout);
  // "1:02:03" gives 3600 + 120 + 3 = 3723.
  return std::int64_t{hour} * 3600 + minute * 60 + second;
}

std::string FormatLocal(std::int64_t unix_seconds, const char* layout) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // strftime returns 0 when the text and its terminator do not fit in buf, so a longer expansion
  // yields an empty string.
  std::size_t n = std::strftime(buf, sizeof buf, layout, &tm);
  return std::string(buf, n);
}

std::string FormatLocalDateTime(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

// Seconds east of UTC, so UTC+2 gives 7200. Asks the zone on each call, without the cache.
long LocalOffset(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

}  // namespace vandrel::timefmt
