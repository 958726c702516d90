// Text-level pieces of request binding: form and query decoding, the value parsers with the
// platform's number and flag syntax, UTF-8 checks and key folding. Pure functions; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plindor/platform/sys_time.hpp"

namespace plindor::bind {

// Decoded key/value pairs in the order they were sent.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=x+y&c=%41": '+' is a blank, %XX a byte. Appends to out; false (with a reason in err) on a
// bad escape.
bool ParseUrlEncoded(std::string_view text, Pairs& out, std::string& err);

// The text fields of a multipart/form-data body (file parts are skipped). Appends to out; false
// (with a reason in err) when the body does not follow the boundary framing.
bool ParseMultipart(std::string_view body, std::string_view boundary, Pairs& out, std::string& err);

// "Application/JSON; charset=utf-8" -> "application/json".
std::string MediaType(std::string_view content_type);
// The same media type as written, case kept: "Application/JSON".
std::string_view MediaTypeAsWritten(std::string_view content_type);
// A parameter of a Content-Type or Content-Disposition value ("boundary", "name"), unquoted.
std::optional<std::string> HeaderParam(std::string_view value, std::string_view name);

enum class ParseFailure { Syntax, Range };

// Decimal integer with an optional sign, within [min, max]; no blanks, no other syntax.
std::optional<std::int64_t> ParseInt(std::string_view s, std::int64_t min, std::int64_t max,
                                     ParseFailure* why = nullptr);
// "1", "t", "T", "TRUE", "true", "True" and their false counterparts.
std::optional<bool> ParseBool(std::string_view s);
// A finite decimal number with an optional sign and exponent.
std::optional<double> ParseFloat(std::string_view s, ParseFailure* why = nullptr);

bool ValidUtf8(std::string_view s);
// Length in Unicode characters of a valid UTF-8 text.
std::size_t CountChars(std::string_view s);
// The same, counted only until it passes `limit`: at most limit + 1. A text far past a rule's
// bound costs what the bound does, not what the text does.
std::size_t CountCharsUpTo(std::string_view s, std::size_t limit);
// Equal without regard to ASCII letter case.
bool EqualFold(std::string_view a, std::string_view b);

// "No time" in answer types; written as the records write their zero time.
inline constexpr SysTime kZeroTime = kFirstTime;
// RFC 3339 in the process local zone with its offset; fractional seconds only when not zero,
// without trailing zeros ("2024-05-01T12:00:00+08:00", "2024-05-01T12:00:00.5+08:00");
// kZeroTime as "0001-01-01T00:00:00Z".
std::string FormatRfc3339(SysTime t);
// The same for a reading of the system clock, to its nanoseconds.
std::string FormatRfc3339(std::chrono::system_clock::time_point t);
// The same text appended to `out`.
void AppendRfc3339(std::string& out, std::chrono::system_clock::time_point t);

}  // namespace plindor::bind
