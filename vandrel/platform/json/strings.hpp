// Reading a JSON string literal, shared by the checking parser and the cursor: escapes decoded,
// bytes that are not UTF-8 and lone surrogates replaced by U+FFFD. Pure function; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel::json::detail {

enum class StringError { kNone, kEnd, kControl, kEscape, kHex };

// Bytes a string literal holds as they are: printable ASCII but the quote and the backslash. A
// table, so that the scans over a string's text take one test a byte.
inline constexpr auto kPlainByte = [] {
  std::array<bool, 256> t{};
  for (unsigned c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

// The literal whose opening quote is s[at]: its text is appended to out (none: only checked);
// at ends past the closing quote, or on the offending byte.
StringError ReadString(std::string_view s, std::size_t& at, std::string* out);

}  // namespace vandrel::json::detail
