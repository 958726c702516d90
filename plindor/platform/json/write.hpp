// The one JSON writer of the back end. It writes what the console and the peers expect of the
// system's answers: integers bare, doubles in their shortest round-trip form without an exponent
// unless |x| < 1e-6 or |x| >= 1e21 (then 1e-7, 1e+21), "<", ">", "&", U+2028 and U+2029 escaped,
// invalid UTF-8 replaced by U+FFFD, object members in insertion order. Pure functions; thread-safe.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace plindor::json {

std::string Serialize(const boost::json::value& v);
void Append(std::string& out, const boost::json::value& v);

// Pieces for writers that stream without building a value first.
void AppendNumber(std::string& out, double d);
void AppendNumber(std::string& out, std::int64_t i);
void AppendNumber(std::string& out, std::uint64_t u);
void AppendString(std::string& out, std::string_view s);  // with the quotes
// The length of the longest start of `s`, whole characters only, that AppendString writes in at
// most `room` bytes besides the quotes. One pass, however long `s` is.
std::size_t EscapedPrefix(std::string_view s, std::size_t room);

// The text with each byte that starts no valid UTF-8 sequence replaced by U+FFFD, as the writer does.
std::string ToValidUtf8(std::string_view s);

}  // namespace plindor::json
