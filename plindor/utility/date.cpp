/*
 * Turns date texts into times and times into date texts, week numbers and day keys. Parsing has
 * two stages: a layout is matched against the text to fill plain calendar fields, which are
 * range-checked, and only then does mktime place them in the process's local zone. The console
 * helpers try several layouts over the same parser. Printing goes the other way without the C
 * library's zone, by adding a fixed offset, so a parsed text can print differently when the local
 * zone isn't that offset.
 */
#include "plindor/utility/date.hpp"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <span>

#include "plindor/config/settings.hpp"

namespace plindor::utility {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Fields as written in a text, month and day counted from 1. The defaults stand for what a layout
// leaves out: no time means midnight, while no year leaves 0, which ParseCivil refuses.
struct Civil {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

std::tm LocalTm(Time t) {
  std::time_t tt = static_cast<std::time_t>(UnixSeconds(t));
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return tm;
}

std::int64_t LocalUnix(const Civil& c) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  // Lets mktime decide from the zone's rules whether summer time applies on that date; a fixed 0
  // would put summer times off by the shift.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

Civil CivilOf(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Reads 1..max_digits digits (exactly max_digits when fixed).
bool TakeNumber(std::string_view& text, int max_digits, bool fixed, int& out) {
  int n = 0;
  out = 0;
  // Stopping at max_digits, 4 at most here, keeps out from overflowing. On failure text isn't
  // advanced, so the caller's error can quote the part that didn't fit.
  while (n < max_digits && n < static_cast<int>(text.size()) && text[n] >= '0' && text[n] <= '9') {
    out = out * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0 || (fixed && n != max_digits)) return false;
  text.remove_prefix(static_cast<std::size_t>(n));
  return true;
}

Error ParseError(std::string_view layout, std::string_view text, std::string_view why) {
  return Error(fmt::format("parsing time \"{}\" as \"{}\": {}", text, layout, why));
}

Result<Civil> ParseCivil(std::string_view layout, std::string_view text) {
  Civil c;
  std::string_view rest = text;
  std::string_view lay = layout;
  auto starts = [&](std::string_view p) { return lay.substr(0, p.size()) == p; };
  while (!lay.empty()) {
    int* field = nullptr;
    int digits = 2;
    bool fixed = true;
    std::size_t token = 2;
    // Longer tokens must be tested before the one-digit ones they begin with: with "1" first, "15"
    // would be read as a month followed by a literal 5, and "2006" as a day.
    if (starts("2006")) field = &c.year, digits = 4, token = 4;
    else if (starts("01")) field = &c.month;
    else if (starts("02")) field = &c.day;
    else if (starts("04")) field = &c.minute;
    else if (starts("05")) field = &c.second;
    else if (starts("15")) field = &c.hour, fixed = false;
    else if (starts("1")) field = &c.month, fixed = false, token = 1;
    else if (starts("2")) field = &c.day, fixed = false, token = 1;
    else if (starts("4")) field = &c.minute, fixed = false, token = 1;
    else if (starts("5")) field = &c.second, fixed = false, token = 1;
    if (field == nullptr) {
      if (rest.empty() || rest.front() != lay.front())
        return std::unexpected(ParseError(layout, text, fmt::format("cannot parse \"{}\"", rest)));
      rest.remove_prefix(1);
      lay.remove_prefix(1);
      continue;
    }
    if (!TakeNumber(rest, digits, fixed, *field))
      return std::unexpected(
          ParseError(layout, text, fmt::format("cannot parse \"{}\" as \"{}\"", rest, lay.substr(0, token))));
    lay.remove_prefix(token);
  }
  if (!rest.empty()) return std::unexpected(ParseError(layout, text, fmt::format("extra text \"{}\"", rest)));
  if (c.year < 1) return std::unexpected(ParseError(layout, text, "year out of range"));
  if (c.month < 1 || c.month > 12) return std::unexpected(ParseError(layout, text, "month out of range"));
  // Only upper bounds are needed for the time fields: TakeNumber takes digits without a sign, so
  // none can be negative.
  if (c.hour > 23) return std::unexpected(ParseError(layout, text, "hour out of range"));
  if (c.minute > 59) return std::unexpected(ParseError(layout, text, "minute out of range"));
  if (c.second > 59) return std::unexpected(ParseError(layout, text, "second out of range"));
  year_month_day ymd{std::chrono::year(c.year), std::chrono::month(static_cast<unsigned>(c.month)),
                     std::chrono::day(static_cast<unsigned>(c.day))};
  // Refuses 2023-02-29 and accepts 2024-02-29. Without this check mktime would quietly carry a
  // surplus day into the next month, making 31 April 1 May.
  if (!ymd.ok()) return std::unexpected(ParseError(layout, text, "day out of range"));
  return c;
}

Result<Civil> ParseConsoleDate(std::string_view text) {
  static constexpr std::string_view kLayouts[] = {"2006-1-2", "2006-1-2 15:4:5", "2006-1-2 15:4",
                                                   "2006/1/2", "2006/1/2 15:4:5", "2006/1/2 15:4"};
  Result<Civil> first = ParseCivil(kLayouts[0], text);
  if (first) return first;
  // Each layout must use up the whole text, so no text fits two of them and their order doesn't
  // affect the result.
  for (std::string_view layout : std::span(kLayouts).subspan(1)) {
    if (auto c = ParseCivil(layout, text)) return c;
  }
  return first;  // the error of the form the console sends
}

DayBounds BoundsOf(const Civil& first, const Civil& last) {
  // Any time of day in the parsed dates is dropped. Both ends go through the zone separately
  // rather than adding 86399 seconds, so a day of 23 or 25 hours still ends at 23:59:59. The end
  // is inclusive.
  return {LocalUnix({first.year, first.month, first.day, 0, 0, 0}),
          LocalUnix({last.year, last.month, last.day, 23, 59, 59})};
}

year_month_day CstDate(Time t, seconds& time_of_day) {
  // The shifted value is a wall clock, not a real instant: 2024-01-30 20:00 UTC becomes 04:00 on
  // the 31st, giving that date and a time_of_day of 4 hours. floor, unlike a cast, also rounds
  // down before 1970.
  auto shifted = std::chrono::floor<seconds>(t) + config::DefaultZone.offset;
  auto day = std::chrono::floor<days>(shifted);
  time_of_day = shifted - day;
  return year_month_day{day};
}

std::string DateText(const year_month_day& d, const char* sep) {
  return fmt::format("{:04d}{}{:02d}{}{:02d}", static_cast<int>(d.year()), sep, static_cast<unsigned>(d.month()),
                     sep, static_cast<unsigned>(d.day()));
}

}  // namespace

Result<Time> ParseInLocal(std::string_view layout, std::string_view text) {
  auto c = ParseCivil(layout, text);
  if (!c) return std::unexpected(c.error());
  return Time(seconds(LocalUnix(*c)));
}

Result<Time> ParseDateLocal(std::string_view text) {
  auto c = ParseConsoleDate(text);
  if (!c) return std::unexpected(c.error());
  return Time(seconds(LocalUnix(*c)));
}

Result<DayBounds> GetBeginAndEndOfDay(std::string_view date) {
  auto c = ParseConsoleDate(date);
  if (!c) return std::unexpected(c.error());
  return BoundsOf(*c, *c);
}

Result<DayBounds> GetBeginAndEndOfDay2(std::string_view start_date, std::string_view end_date) {
  auto first = ParseConsoleDate(start_date);
  if (!first) return std::unexpected(first.error());
  auto last = ParseConsoleDate(end_date);
  if (!last) return std::unexpected(last.error());
  return BoundsOf(*first, *last);
}

std::string Format(Time t) {
  seconds tod{};
  return DateText(CstDate(t, tod), "-");
}

std::string FormatSecond(Time t) {
  seconds tod{};
  auto d = CstDate(t, tod);
  std::chrono::hh_mm_ss hms{tod};
  return fmt::format("{} {:02d}:{:02d}:{:02d}", DateText(d, "-"), hms.hours().count(), hms.minutes().count(),
                     hms.seconds().count());
}

int WeekByDate(Time t) {
  std::tm tm = LocalTm(t);
  int d = tm.tm_yday + 1;
  // The remainder can be negative, so 7 is added before the second one. 14 January 2024, a Sunday
  // with tm_yday 13: -13 % 7 = -6, plus 7 is 1, a Monday.
  int w = ((tm.tm_wday - tm.tm_yday) % 7 + 7) % 7;  // weekday of 1 January
  // Day of the year of the first Sunday: 1 January itself when w is 0, else 8 - w, so 7 for a
  // Monday start.
  int f = w == 0 ? 1 : 8 - w;
  // With f = 7 in 2024, 7 January is week 1, 8 January is 1 / 7 + 2 = 2, and Sunday the 14th is 7
  // / 7 + 2 = 3.
  return d <= f ? 1 : (d - f) / 7 + 2;
}

std::string WeekIndexDate() { return WeekIndexDate(NowTime()); }

std::string WeekIndexDate(Time now) {
  std::tm tm = LocalTm(now);
  Civil c = CivilOf(tm);
  year_month_day today{std::chrono::year(c.year), std::chrono::month(static_cast<unsigned>(c.month)),
                       std::chrono::day(static_cast<unsigned>(c.day))};
  // (tm_wday + 6) % 7 counts the days since Monday: 0 for Monday, 6 for Sunday. Subtracting on
  // sys_days crosses months and years: Wednesday 2025-01-01 goes back 2 days to "20241230".
  year_month_day monday{sys_days(today) - days((tm.tm_wday + 6) % 7)};
  return DateText(monday, "");
}

int GetYearDay2(Time t) {
  std::tm tm = LocalTm(t);
  // tm_yday starts at 0, hence the + 1: 1 January 2024 gives 2024001 and 31 December 2024366.
  return (tm.tm_year + 1900) * 1000 + tm.tm_yday + 1;
}

Result<std::int64_t> GetDaysBetween2Date(std::string_view layout, std::string_view a, std::string_view b) {
  auto ta = ParseInLocal(layout, a);
  if (!ta) return std::unexpected(ta.error());
  auto tb = ParseInLocal(layout, b);
  if (!tb) return std::unexpected(tb.error());
  double hours = std::chrono::duration<double, std::ratio<3600>>(*tb - *ta).count();
  // The cast drops the unfinished day: texts 47 hours apart give 1, in either order.
  return static_cast<std::int64_t>(std::fabs(hours) / 24);
}

}  // namespace plindor::utility
