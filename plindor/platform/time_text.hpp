// Local calendar fields of a second and fixed-width digits: the pieces of the time texts that
// every request writes (log lines, operation records). Thread-safe: each thread keeps its own
// last conversion.
#pragma once

#include <ctime>
#include <string>

namespace plindor {

// localtime_r of `secs`, reused while the second and the C library's zone stay the same (the
// zone as tzset() last read it, at start: the environment is not read per call). A conversion
// costs more than the rest of a log line.
std::tm LocalTm(std::time_t secs);

// `n` (not negative) as exactly `width` decimal digits.
void AppendDigits(std::string& out, long n, int width);

// "2024-05-01 12:00:00" with `between` ' ', "2024-05-01T12:00:00" with 'T';
// "2024/05/01 12:00:00" with `date` '/'.
void AppendDateTime(std::string& out, const std::tm& tm, char between, char date = '-');

// The zone offset of RFC 3339: "Z" for UTC, else "+08:00" or "-02:30".
void AppendZoneOffset(std::string& out, long seconds_east);

}  // namespace plindor
