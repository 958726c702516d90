// UTF-8 validity as the reader and the writer both check it. Pure function; thread-safe.
#pragma once

#include <cstddef>

namespace vandrel::json::detail {

// Length of the valid UTF-8 sequence at p (n bytes left), 0 when it is not valid: overlong
// forms and surrogates are not.
inline std::size_t Utf8Length(const unsigned char* p, std::size_t n) {
  unsigned c = p[0];
  auto cont = [&](std::size_t k) { return (p[k] & 0xc0) == 0x80; };
  if (c >= 0xc2 && c <= 0xdf) return n >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    if (n < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xe0 && p[1] < 0xa0) return 0;
    if (c == 0xed && p[1] > 0x9f) return 0;
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xf0 && p[1] < 0x90) return 0;
    if (c == 0xf4 && p[1] > 0x8f) return 0;
    return 4;
  }
  return 0;
}

}  // namespace vandrel::json::detail
