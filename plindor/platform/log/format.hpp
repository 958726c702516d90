// The two line forms of the logs: the coloured main-log line and the key=value text line of the
// access log (also the form of lines written before the sinks exist). Pure functions.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "plindor/platform/log/log.hpp"

namespace plindor::log {

// "\x1b[36mINFO\x1b[0m[2024-05-01 12:00:00] message<padded to 44> \x1b[36mkey\x1b[0m=value\n",
// the time in the process's local zone.
std::string FormatMainLine(Level level, std::chrono::system_clock::time_point at, std::string_view message,
                           const Fields& fields);

// time="2024-05-01T12:00:00+08:00" level=info msg=… key=value…\n; msg only when not empty.
// `tail`: more pairs already written by AppendPair, put after the fields and a blank.
std::string FormatTextLine(Level level, std::chrono::system_clock::time_point at, std::string_view message,
                           const Fields& fields, std::string_view tail = {});
// The same line appended to `out`.
void AppendTextLine(std::string& out, Level level, std::chrono::system_clock::time_point at, std::string_view message,
                    const Fields& fields, std::string_view tail = {});

// key=value after a blank (none when `out` is empty), the value as QuoteValue writes it.
void AppendPair(std::string& out, std::string_view key, std::string_view value);

// The value bare when it holds only letters, digits and - . _ / @ ^ +, else double-quoted with
// backslash escapes.
std::string QuoteValue(std::string_view value);

std::string_view LevelName(Level level);  // "trace" … "panic"

// What a peer sent, for a log line: whole up to `max` bytes, else its first `max` bytes (cut
// before a split UTF-8 character) and "…(N bytes)", so one huge request is not one huge line.
inline constexpr std::size_t kExcerptBytes = 4096;
std::string Excerpt(std::string_view text, std::size_t max = kExcerptBytes);

}  // namespace plindor::log
