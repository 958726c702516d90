// Date texts, day bounds and week numbers of the reports. `Format` and `FormatSecond` print in the
// fixed "CST" zone (+8 h); the other helpers work in the process local zone (TZ, set by start-up).
// Pure apart from reading the clock and the zone; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "plindor/platform/error.hpp"
#include "plindor/platform/sys_time.hpp"

namespace plindor::utility {

using Time = SysTime;  // years 1 to 9999

// Unix seconds of a day's 00:00:00 and 23:59:59 (or of two days' outer bounds).
struct DayBounds {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

// Parses `text` by a layout written as a reference date: "2006" year, "01"/"1" month, "02"/"2"
// day, "15" hour, "04"/"4" minute, "05"/"5" second (two-digit forms fixed, one-digit forms one or
// two digits); any other character must match itself. The result is in the local zone; a year
// outside 1 to 9999 or a day the calendar lacks is refused.
Result<Time> ParseInLocal(std::string_view layout, std::string_view text);

// The console's date texts: year-month-day with dashes or slashes, optionally with a time.
Result<Time> ParseDateLocal(std::string_view text);

Result<DayBounds> GetBeginAndEndOfDay(std::string_view date);
Result<DayBounds> GetBeginAndEndOfDay2(std::string_view start_date, std::string_view end_date);

std::string Format(Time t);        // "2024-01-31" in CST
std::string FormatSecond(Time t);  // "2024-01-31 08:05:09" in CST

// Week 1 runs to the first Sunday of the year; later weeks begin on Sundays, except week 2,
// which begins on the Monday after the first Sunday. Shared with the game servers' ranking keys.
int WeekByDate(Time t);

// The Monday of the current week (Monday to Sunday) as "yyyymmdd".
std::string WeekIndexDate();
std::string WeekIndexDate(Time now);

// year x 1000 + day of the year.
int GetYearDay2(Time t);

// Whole days between two texts of `layout`, whatever their order.
Result<std::int64_t> GetDaysBetween2Date(std::string_view layout, std::string_view a, std::string_view b);

}  // namespace plindor::utility
