// Date-time texts of the exporter, "2006-01-02 15:04:05" (four-digit year, two digits for every
// other part), read and written in the process's local time zone, which is read once: changing
// it while the process runs is not seen. Thread-safe (each thread keeps its own offset cache).
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <string>
#include <string_view>

namespace vandrel::timefmt {

// Unix seconds of 0001-01-01 00:00:00 UTC: what a time text that does not read becomes.
inline constexpr std::int64_t kZeroTimeUnix = -62135596800;

// Strict: the month must exist, the day must exist in that month (2024-02-30 does not), hours
// 00 to 23. A fraction of a second may follow the seconds and is dropped.
std::expected<std::int64_t, std::string> ParseLocalDateTime(std::string_view text);

std::string FormatLocalDateTime(std::int64_t unix_seconds);

struct CivilDate {
  int year = 0, month = 0, day = 0;
};

// "2006-1-2": a four-digit year, month and day of one or two digits; the day must exist.
std::expected<CivilDate, std::string> ParseDate(std::string_view text);
// Unix seconds of 00:00:00 local time of that day; a day beyond its month runs on into the next.
std::int64_t LocalMidnight(CivilDate d);

// "15:04:05": hour 0 to 23 of one or two digits, minute and second of two; seconds after midnight.
std::expected<std::int64_t, std::string> ParseClock(std::string_view text);

// strftime in the local zone of the given moment.
std::string FormatLocal(std::int64_t unix_seconds, const char* layout);

// Offset of the local zone from UTC at that moment, in seconds.
long LocalOffset(std::int64_t unix_seconds);

}  // namespace vandrel::timefmt
