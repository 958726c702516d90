// The text numbers of the design tables (decimal numbers written as JSON strings) read in the
// two ways converters pick per column besides string2Float, and the truncation of a computed
// value to an integer. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vandrel::exportjson {

// The number, or the parse error as the log lines print it
// (strconv.ParseFloat: parsing "abc": invalid syntax).
std::expected<double, std::string> ParseTextNumber(std::string_view text);

// The number, 0 on any failure.
double LenientTextNumber(std::string_view text);

// Toward zero; a value no 64-bit integer holds (NaN included) gives the lowest one.
std::int64_t Truncate(double d);

}  // namespace vandrel::exportjson
