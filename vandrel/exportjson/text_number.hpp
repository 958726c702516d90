// The text numbers of the design tables (decimal numbers written as JSON strings) read in the
// two ways converters pick per column besides string2Float, and the truncation of a computed
// value to an integer. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

namespace vandrel::exportjson {

// The number, or the parse error as the log lines print it
// (strconv.ParseFloat: parsing "abc": invalid syntax).
std::expected<double, std::string> ParseTextNumber(std::string_view text);

// The number, 0 on any failure.
double LenientTextNumber(std::string_view text);

// Toward zero; a value no 64-bit integer holds (NaN included) gives the lowest one.
inline std::int64_t Truncate(double d) {
  // 2^63 itself is already out of range
  constexpr double kLimit = 9223372036854775808.0;
  if (!(d < kLimit && d >= -kLimit)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

}  // namespace vandrel::exportjson
