#include "plindor/platform/json/write.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plindor::json {

void AppendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";  // JSON has no NaN or infinity
    return;
  }
  char buf[64];
  double a = std::fabs(d);
  bool sci = a != 0 && (a < 1e-6 || a >= 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, d, sci ? std::chars_format::scientific : std::chars_format::fixed);
  char* end = r.ptr;
  if (sci) {
    // 1e-07 -> 1e-7, as the console's other peers write it
    std::size_t n = static_cast<std::size_t>(end - buf);
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
      buf[n - 2] = buf[n - 1];
      --end;
    }
  }
  out.append(buf, end);
}

void AppendNumber(std::string& out, std::int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void AppendNumber(std::string& out, std::uint64_t u) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out.append(buf, r.ptr);
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// ASCII bytes a string cannot carry as they are: controls, the quote, the backslash and < > &.
constexpr std::array<bool, 128> kSpecial = [] {
  std::array<bool, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned c = b(i);
  std::size_t n = s.size() - i;
  auto cont = [&](std::size_t k) { return (b(i + k) & 0xc0) == 0x80; };
  if (c >= 0xc2 && c <= 0xdf) return n >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    if (n < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xe0 && b(i + 1) < 0xa0) return 0;   // overlong
    if (c == 0xed && b(i + 1) > 0x9f) return 0;   // surrogate
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xf0 && b(i + 1) < 0x90) return 0;
    if (c == 0xf4 && b(i + 1) > 0x8f) return 0;
    return 4;
  }
  return 0;
}

// True when one of the eight bytes needs a look: not ASCII, a control, or one of " \\ < > &.
inline bool AnySpecial(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto zero_byte = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  auto equal = [&](char c) { return zero_byte(w ^ (kOnes * static_cast<unsigned char>(c))); };
  std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  return ((w & kHigh) | below_space | equal('"') | equal('\\') | equal('<') | equal('>') | equal('&')) != 0;
}

char* WriteEscape(char* w, unsigned cp) {
  *w++ = '\\';
  *w++ = 'u';
  *w++ = kHex[(cp >> 12) & 0xf];
  *w++ = kHex[(cp >> 8) & 0xf];
  *w++ = kHex[(cp >> 4) & 0xf];
  *w++ = kHex[cp & 0xf];
  return w;
}

// Escapes s[i, end) (a sequence begun before `end` runs to its own end) at `w`; returns the
// position after the last byte written, `i` moved on.
char* EscapeRun(std::string_view s, std::size_t& i, std::size_t end, char* w) {
  const char* in = s.data();
  while (i < end) {
    // Plain text goes eight bytes at a time.
    while (i + 8 <= end) {
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      if (AnySpecial(word)) break;
      std::memcpy(w, &word, 8);
      w += 8;
      i += 8;
    }
    // The eight bytes that hold something one at a time: text dense with quotes (JSON inside a
    // string) would otherwise pay the eight-byte test for every byte.
    for (std::size_t stop = std::min(end, i + 8); i < stop;) {
      unsigned char c = static_cast<unsigned char>(in[i]);
      if (c >= 0x80) {
        std::size_t len = Utf8Length(s, i);
        if (len == 0) {
          w = WriteEscape(w, 0xfffd);
          ++i;
        } else if (len == 3 && c == 0xe2 && static_cast<unsigned char>(in[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(in[i + 2]) & 0xfe) == 0xa8) {
          w = WriteEscape(w, 0x2028 + (static_cast<unsigned char>(in[i + 2]) & 1));
          i += 3;
        } else {
          std::memcpy(w, in + i, len);
          w += len;
          i += len;
        }
        continue;
      }
      ++i;
      if (!kSpecial[c]) {
        *w++ = static_cast<char>(c);
        continue;
      }
      switch (c) {
        case '"': *w++ = '\\'; *w++ = '"'; break;
        case '\\': *w++ = '\\'; *w++ = '\\'; break;
        case '\n': *w++ = '\\'; *w++ = 'n'; break;
        case '\r': *w++ = '\\'; *w++ = 'r'; break;
        case '\t': *w++ = '\\'; *w++ = 't'; break;
        default: w = WriteEscape(w, c);
      }
    }
  }
  return w;
}

}  // namespace

std::string ToValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out += s[i++];
      continue;
    }
    std::size_t len = Utf8Length(s, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

void AppendString(std::string& out, std::string_view s) {
  // Written in place a piece at a time: a piece reserves what its worst case needs (six bytes
  // for a byte in, and a sequence that runs past the piece), so the text never grows much
  // beyond what it ends up holding.
  constexpr std::size_t kPiece = 1024;
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t end = std::min(s.size(), i + kPiece);
    std::size_t at = out.size();
    out.resize_and_overwrite(at + 6 * (end - i + 3), [&](char* p, std::size_t) {
      return static_cast<std::size_t>(EscapeRun(s, i, end, p + at) - p);
    });
  }
  out += '"';
}

std::size_t EscapedPrefix(std::string_view s, std::size_t room) {
  // Piece by piece while a whole piece's worst case fits, then character by character: the
  // writer's own escaping measures each, so the two never disagree.
  constexpr std::size_t kPiece = 1024;
  char buffer[6 * (kPiece + 3)];
  std::size_t i = 0, used = 0;
  while (i < s.size() && room - used >= 6 * (std::min(kPiece, s.size() - i) + 3)) {
    std::size_t end = std::min(s.size(), i + kPiece);
    used += static_cast<std::size_t>(EscapeRun(s, i, end, buffer) - buffer);
  }
  while (i < s.size()) {
    std::size_t next = i;
    std::size_t n = static_cast<std::size_t>(EscapeRun(s, next, i + 1, buffer) - buffer);
    if (n > room - used) break;
    used += n;
    i = next;
  }
  return i;
}

void Append(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: out += "null"; break;
    case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case boost::json::kind::int64: AppendNumber(out, v.get_int64()); break;
    case boost::json::kind::uint64: AppendNumber(out, v.get_uint64()); break;
    case boost::json::kind::double_: AppendNumber(out, v.get_double()); break;
    case boost::json::kind::string: AppendString(out, v.get_string()); break;
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        Append(out, e);
      }
      out += ']';
      break;
    }
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& kv : v.get_object()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, kv.key());
        out += ':';
        Append(out, kv.value());
      }
      out += '}';
      break;
    }
  }
}

std::string Serialize(const boost::json::value& v) {
  std::string out;
  out.reserve(256);
  Append(out, v);
  return out;
}

}  // namespace plindor::json
