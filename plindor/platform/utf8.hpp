// Where a UTF-8 text may be cut without splitting a character, at a bound in bytes or after a
// count of characters, and how many characters it holds: the one place every cut is made (log excerpts, websocket close reasons,
// operation records, streamed answers' records, spreadsheet cells). Pure.
#pragma once

#include <cstddef>
#include <string_view>

namespace plindor {

// Back from `n` to the start of the character there. A character has at most three continuation
// bytes, so a text that is not UTF-8 is still cut within three bytes of `n`.
constexpr std::size_t CharacterStart(std::string_view s, std::size_t n) {
  for (int i = 0; i < 3 && n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80; ++i) --n;
  return n;
}

// The characters of `s` as a server counts those of a UTF-8 column: each byte but the
// continuation bytes starts one. The one count of characters of the system.
constexpr std::size_t CountCharacters(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The first `max` characters of `s` (a continuation byte starts none), or all of it.
constexpr std::string_view FirstCharacters(std::string_view s, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars++ == max) return s.substr(0, i);
  }
  return s;
}

}  // namespace plindor
