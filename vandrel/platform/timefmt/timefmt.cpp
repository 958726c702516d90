#include "vandrel/platform/timefmt/timefmt.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace vandrel::timefmt {

namespace {

constexpr std::string_view kLayout = "2006-01-02 15:04:05";

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool Digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::unexpected<std::string> Bad(std::string_view text, std::string_view why, std::string_view layout = kLayout) {
  return std::unexpected(fmt::format("parsing time \"{}\" as \"{}\": {}", text, layout, why));
}

// One or two digits at at; moves at past them.
bool ShortNumber(std::string_view s, std::size_t& at, int& out) {
  if (at >= s.size() || s[at] < '0' || s[at] > '9') return false;
  out = s[at++] - '0';
  if (at < s.size() && s[at] >= '0' && s[at] <= '9') out = out * 10 + (s[at++] - '0');
  return true;
}

}  // namespace

std::expected<std::int64_t, std::string> ParseLocalDateTime(std::string_view s) {
  int year, month, day, hour, minute, second;
  // positions of "2006-01-02 15:04:05"
  if (!Digits(s, 0, 4, year)) return Bad(s, "cannot parse year");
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
  if (end < s.size() && (s[end] == '.' || s[end] == ',') && end + 1 < s.size() && s[end + 1] >= '0' &&
      s[end + 1] <= '9') {
    ++end;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  }
  if (end != s.size()) return Bad(s, fmt::format("extra text \"{}\"", s.substr(end)));
  if (month < 1 || month > 12) return Bad(s, "month out of range");
  if (day < 1 || day > DaysIn(month, year)) return Bad(s, "day out of range");
  if (hour > 23) return Bad(s, "hour out of range");
  if (minute > 59) return Bad(s, "minute out of range");
  if (second > 59) return Bad(s, "second out of range");

  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  errno = 0;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return Bad(s, "not representable in the local zone");
  return static_cast<std::int64_t>(t);
}

std::expected<CivilDate, std::string> ParseDate(std::string_view s) {
  constexpr std::string_view layout = "2006-1-2";
  CivilDate d;
  if (!Digits(s, 0, 4, d.year)) return Bad(s, "cannot parse year", layout);
  std::size_t at = 4;
  if (at >= s.size() || s[at++] != '-') return Bad(s, "cannot parse separator after year", layout);
  if (!ShortNumber(s, at, d.month)) return Bad(s, "cannot parse month", layout);
  if (at >= s.size() || s[at++] != '-') return Bad(s, "cannot parse separator after month", layout);
  if (!ShortNumber(s, at, d.day)) return Bad(s, "cannot parse day", layout);
  if (at != s.size()) return Bad(s, fmt::format("extra text \"{}\"", s.substr(at)), layout);
  if (d.month < 1 || d.month > 12) return Bad(s, "month out of range", layout);
  if (d.day < 1 || d.day > DaysIn(d.month, d.year)) return Bad(s, "day out of range", layout);
  return d;
}

std::int64_t LocalMidnight(CivilDate d) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

std::expected<std::int64_t, std::string> ParseClock(std::string_view s) {
  constexpr std::string_view layout = "15:04:05";
  int hour, minute, second;
  std::size_t at = 0;
  if (!ShortNumber(s, at, hour)) return Bad(s, "cannot parse hour", layout);
  if (at >= s.size() || s[at++] != ':') return Bad(s, "cannot parse separator after hour", layout);
  if (!Digits(s, at, 2, minute)) return Bad(s, "cannot parse minute", layout);
  at += 2;
  if (at >= s.size() || s[at++] != ':') return Bad(s, "cannot parse separator after minute", layout);
  if (!Digits(s, at, 2, second)) return Bad(s, "cannot parse second", layout);
  at += 2;
  if (at != s.size()) return Bad(s, fmt::format("extra text \"{}\"", s.substr(at)), layout);
  if (hour > 23) return Bad(s, "hour out of range", layout);
  if (minute > 59) return Bad(s, "minute out of range", layout);
  if (second > 59) return Bad(s, "second out of range", layout);
  return std::int64_t{hour} * 3600 + minute * 60 + second;
}

std::string FormatLocal(std::int64_t unix_seconds, const char* layout) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, layout, &tm);
  return std::string(buf, n);
}

std::string FormatLocalDateTime(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

long LocalOffset(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

}  // namespace vandrel::timefmt
