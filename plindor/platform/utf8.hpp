// Where a UTF-8 text may be cut without splitting a character: the one helper every cut uses
// (log excerpts, websocket close reasons, operation records, streamed answers' records). Pure.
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

}  // namespace plindor
