#include "vandrel/platform/json/encode.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "vandrel/platform/json/number.hpp"
#include "vandrel/platform/json/utf8.hpp"

namespace vandrel::json {

void Encoder::Grow(std::size_t n) {
  std::size_t used = p_ ? static_cast<std::size_t>(p_ - out_.data()) : out_.size();
  std::size_t want = std::max({used + n, out_.capacity(), 2 * used, std::size_t{256}});
  // the room past what was written is written before it is read
  out_.resize_and_overwrite(want, [](char*, std::size_t size) { return size; });
  p_ = out_.data() + used;
  end_ = out_.data() + out_.size();
}

void Encoder::Sync() {
  if (!p_) return;
  out_.resize(static_cast<std::size_t>(p_ - out_.data()));
  p_ = end_ = nullptr;
}

void Encoder::Double(double d) {
  if (std::isnan(d)) return Fail("json: unsupported value: NaN");
  if (std::isinf(d)) return Fail(d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  if (d == 0) return Raw(std::signbit(d) ? "-0" : "0");
  // the shortest digits that read back to d, laid out as the game servers' encoder does
  char buf[32];
  char* end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
  double a = std::fabs(d);
  if (a < 1e-6 || a >= 1e21) {
    // two-digit negative exponents lose their leading zero: 1e-07 -> 1e-7
    std::size_t n = static_cast<std::size_t>(end - buf);
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
      buf[n - 2] = buf[n - 1];
      --end;
    }
    Raw(std::string_view(buf, static_cast<std::size_t>(end - buf)));
    return;
  }
  const char* p = buf;
  if (*p == '-') Char(*p++);
  char digits[20];
  std::size_t n = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exp = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exp);
  int point = exp + 1;  // digits before the decimal point
  Room(n + 24);           // at most 21 digits before the point, 6 zeros after it
  if (point <= 0) {
    *p_++ = '0';
    *p_++ = '.';
    p_ = std::fill_n(p_, -point, '0');
    p_ = std::copy_n(digits, n, p_);
  } else if (static_cast<std::size_t>(point) >= n) {
    p_ = std::copy_n(digits, n, p_);
    p_ = std::fill_n(p_, static_cast<std::size_t>(point) - n, '0');
  } else {
    p_ = std::copy_n(digits, point, p_);
    *p_++ = '.';
    p_ = std::copy_n(digits + point, n - static_cast<std::size_t>(point), p_);
  }
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: copied as is; 1: needs an escape; 2: start of a multi-byte sequence.
constexpr std::array<std::uint8_t, 256> MakeClass() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}
constexpr auto kClass = MakeClass();

char* AppendEscape(char* out, unsigned cp) {
  char b[6] = {'\\', 'u', kHex[(cp >> 12) & 0xf], kHex[(cp >> 8) & 0xf], kHex[(cp >> 4) & 0xf], kHex[cp & 0xf]};
  return std::copy_n(b, 6, out);
}

}  // namespace

void Encoder::String(std::string_view s) {
  // room for the plain case; every escape asks for its own
  Room(s.size() + 2);
  *p_++ = '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0, run = 0;
  auto flush = [&] {
    p_ = std::copy_n(s.data() + run, i - run, p_);
  };
  while (i < n) {
    std::uint8_t cls = kClass[p[i]];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      std::size_t len = detail::Utf8Length(p + i, n - i);
      if (len == 3 && p[i] == 0xe2 && p[i + 1] == 0x80 && (p[i + 2] & 0xfe) == 0xa8) {
        flush();
        Room(6 + (n - i) + 1);
        p_ = AppendEscape(p_, 0x2028 + (p[i + 2] & 1));
        run = i += 3;
      } else if (len == 0) {
        flush();
        Room(6 + (n - i) + 1);
        p_ = AppendEscape(p_, 0xfffd);
        run = ++i;
      } else {
        i += len;
      }
      continue;
    }
    flush();
    Room(6 + (n - i) + 1);
    switch (p[i]) {
      case '"': *p_++ = '\\'; *p_++ = '"'; break;
      case '\\': *p_++ = '\\'; *p_++ = '\\'; break;
      case '\n': *p_++ = '\\'; *p_++ = 'n'; break;
      case '\r': *p_++ = '\\'; *p_++ = 'r'; break;
      case '\t': *p_++ = '\\'; *p_++ = 't'; break;
      case '\b': *p_++ = '\\'; *p_++ = 'b'; break;
      case '\f': *p_++ = '\\'; *p_++ = 'f'; break;
      default: p_ = AppendEscape(p_, p[i]);
    }
    run = ++i;
  }
  flush();
  *p_++ = '"';
}

void JsonEncode(Encoder& e, const Value& v) {
  switch (v.kind) {
    case Kind::kNull: e.Null(); break;
    case Kind::kBool: e.Bool(v.boolean); break;
    case Kind::kNumber: {
      // what the reader accepts, the writer writes: 1e-400 reads as 0 and is written so
      double d = 0;
      if (!LiteralToDouble(v.text, d)) return e.Fail("json: unsupported value: " + v.text);
      e.Double(d);
      break;
    }
    case Kind::kString: e.String(v.text); break;
    case Kind::kArray: EncodeList(e, v.items); break;
    case Kind::kObject: {
      std::map<std::string_view, const Value*> sorted;  // a later duplicate replaces the earlier one
      for (const auto& m : v.members) sorted.insert_or_assign(m.key, &m.value);
      e.Char('{');
      bool first = true;
      for (const auto& [k, val] : sorted) {
        if (!first) e.Char(',');
        first = false;
        e.Key(k);
        JsonEncode(e, *val);
      }
      e.Char('}');
      break;
    }
  }
}

}  // namespace vandrel::json
