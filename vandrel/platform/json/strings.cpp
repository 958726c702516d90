#include "vandrel/platform/json/strings.hpp"

#include "vandrel/platform/json/utf8.hpp"

namespace vandrel::json::detail {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// U+00E9 becomes C3 A9. Surrogates must not come here; ReadString pairs or replaces them first.
void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Moves at along with the digits, so a bad digit leaves it on that byte. With fewer than four
// bytes left it reports the end without reading them.
StringError Hex4(std::string_view s, std::size_t& at, unsigned& out) {
  if (at + 4 > s.size()) return StringError::kEnd;
  out = 0;
  for (int i = 0; i < 4; ++i, ++at) {
    char c = s[at];
    unsigned d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return StringError::kHex;
    out = out * 16 + d;
  }
  return StringError::kNone;
}

}  // namespace

// On failure out keeps what was decoded before the error.
StringError ReadString(std::string_view s, std::size_t& at, std::string* out) {
  ++at;  // opening quote
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (;;) {
    std::size_t run = at;
    while (at < s.size() && kPlainByte[p[at]]) ++at;
    if (out) out->append(s.data() + run, at - run);
    if (at >= s.size()) return StringError::kEnd;
    unsigned char c = p[at];
    if (c == '"') {
      ++at;
      return StringError::kNone;
    }
    if (c < 0x20) return StringError::kControl;
    if (c >= 0x80) {
      std::size_t len = Utf8Length(p + at, s.size() - at);
      if (out) out->append(len == 0 ? kReplacement : s.substr(at, len));
      // After a bad sequence only one byte is skipped, so decoding picks up again at the next
      // byte.
      at += len == 0 ? 1 : len;
      continue;
    }
    ++at;  // backslash
    if (at >= s.size()) return StringError::kEnd;
    char e = s[at++];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        unsigned cp;
        if (auto err = Hex4(s, at, cp); err != StringError::kNone) return err;
        // A high surrogate looks ahead only if a full second escape fits in the text.
        if (cp >= 0xd800 && cp < 0xdc00 && at + 6 <= s.size() && s[at] == '\\' && s[at + 1] == 'u') {
          std::size_t save = at;
          at += 2;
          unsigned low;
          if (auto err = Hex4(s, at, low); err != StringError::kNone) return err;
          if (low >= 0xdc00 && low < 0xe000) {
            if (out) AppendUtf8(*out, 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00));
            continue;
          }
          at = save;  // not a pair: the second escape stands alone
        }
        if (out) {
          if (cp >= 0xd800 && cp < 0xe000) out->append(kReplacement);
          else AppendUtf8(*out, cp);
        }
        continue;
      }
      default:
        // Steps back onto the unknown letter, so that the error names it.
        --at;
        return StringError::kEscape;
    }
    if (out) *out += plain;
  }
}

}  // namespace vandrel::json::detail
