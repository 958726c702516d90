/*
 * Turns raw request text into values and times back into text. The two body decoders append to the
 * same kind of pair list, so pairs read before a failure stay in it and the false return is what
 * tells the caller to drop them. The number parsers take a whole text or nothing, and through
 * ParseFailure keep apart a text of the wrong shape and a number that does not fit. Both time
 * formats split a time into whole seconds and a fraction and end in one shared appender.
 */
#include "plindor/platform/bind/text.hpp"

#include "plindor/platform/time_text.hpp"
#include "plindor/platform/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace plindor::bind {

namespace {

// Returns -1 for anything but a hex digit, which Unescape also uses to mark an escape cut off by
// the end of the text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescape(std::string_view in, std::string& out, std::string& err) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // The bounds are checked for each digit, so "%4" at the end gives lo = -1 and fails instead
      // of reading past the text.
      int hi = i + 1 < in.size() ? HexDigit(in[i + 1]) : -1;
      int lo = i + 2 < in.size() ? HexDigit(in[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        err = "invalid escape in form or query text";
        return false;
      }
      // "%41" gives 4 * 16 + 1 = 65, the byte 'A'. The result is a raw byte that may be part of a
      // longer UTF-8 sequence, so validity can only be judged on the whole decoded text.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// Folds only A to Z and leaves bytes from 0x80 up alone, so the result does not depend on the
// locale and UTF-8 sequences stay intact.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool ParseUrlEncoded(std::string_view text, Pairs& out, std::string& err) {
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Empty pieces, as in "a=1&&b=2" or after a trailing '&', add no pair.
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string key, value;
    // The piece is split at '=' before unescaping, so an escaped "%3D" or "%26" stays part of the
    // key or value. A piece without '=' becomes a key with an empty value, and "a=b=c" gives "a"
    // the value "b=c".
    if (!Unescape(piece.substr(0, eq), key, err)) return false;
    if (eq != std::string_view::npos && !Unescape(piece.substr(eq + 1), value, err)) return false;
    out.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

std::string_view MediaTypeAsWritten(std::string_view content_type) {
  // Without a ';' find returns npos and substr takes the whole text. The result is a view into the
  // argument and must not outlive it.
  return Trim(content_type.substr(0, content_type.find(';')));
}

std::string MediaType(std::string_view content_type) {
  std::string out(MediaTypeAsWritten(content_type));
  for (char& c : out) c = Lower(c);
  return out;
}

// Walks the parameters after the first ';', so the leading media type or disposition is never
// matched. The name is compared without regard to case, and the first match wins.
std::optional<std::string> HeaderParam(std::string_view value, std::string_view name) {
  std::size_t pos = value.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = value.substr(pos + 1);
    std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = Trim(rest.substr(0, eq));
    rest = rest.substr(eq + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    std::string val;
    std::size_t next;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        val.push_back(rest[i]);
      }
      if (i >= rest.size()) return std::nullopt;  // unterminated quote
      // The search starts behind the closing quote, so the ';' in name="a;b" belongs to the value.
      next = rest.find(';', i + 1);
    } else {
      next = rest.find(';');
      val = std::string(Trim(rest.substr(0, next)));
    }
    if (EqualFold(key, name)) return val;
    if (next == std::string_view::npos) break;
    // next is an index into rest, so value has to become rest before pos takes it over.
    value = rest;
    pos = next;
  }
  return std::nullopt;
}

bool ParseMultipart(std::string_view body, std::string_view boundary, Pairs& out, std::string& err) {
  // Set ahead of the checks so that each false return below carries a reason. It also stays set on
  // success, so err means something only when the result is false.
  err = "malformed multipart body";
  if (boundary.empty() || boundary.size() > 200) return false;
  const std::string dash = "--" + std::string(boundary);
  // The line break before a delimiter belongs to the delimiter, which keeps it out of the part's
  // content.
  const std::string delim = "\r\n" + dash;
  // The first delimiter may follow a preamble or start the body.
  std::size_t pos;
  if (body.substr(0, dash.size()) == dash) {
    pos = dash.size();
  } else {
    pos = body.find(delim);
    if (pos == std::string_view::npos) return false;
    pos += delim.size();
  }
  // At the top of each round pos stands just behind a delimiter. What follows is either "--",
  // which ends the body and leaves the rest unread, or optional blanks and a line break that open
  // the next part.
  for (;;) {
    std::string_view rest = body.substr(pos);
    if (rest.substr(0, 2) == "--") return true;  // closing delimiter
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.substr(0, 2) != "\r\n") return false;
    rest.remove_prefix(2);
    std::size_t end;
    std::string_view headers;
    if (rest.substr(0, 2) == "\r\n") {  // a part without headers
      rest.remove_prefix(2);
    } else {
      std::size_t head_end = rest.find("\r\n\r\n");
      if (head_end == std::string_view::npos) return false;
      headers = rest.substr(0, head_end);
      rest.remove_prefix(head_end + 4);
    }
    // The content runs up to the next delimiter, so a body that stops before one is refused even
    // if its last part looks complete.
    end = rest.find(delim);
    if (end == std::string_view::npos) return false;
    std::string_view content = rest.substr(0, end);

    std::optional<std::string> name;
    bool is_file = false;
    while (!headers.empty()) {
      std::size_t eol = headers.find("\r\n");
      std::string_view line = headers.substr(0, eol);
      headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return false;
      if (!EqualFold(Trim(line.substr(0, colon)), "content-disposition")) continue;
      std::string_view disp = line.substr(colon + 1);
      name = HeaderParam(disp, "name");
      // The mere presence of a filename marks a file, even an empty one, as a form sends when no
      // file was chosen.
      is_file = HeaderParam(disp, "filename").has_value();
    }
    if (name && !is_file) out.emplace_back(std::move(*name), std::string(content));
    // rest is still a view into body, so the distance between their data pointers is its offset
    // there. Adding end and the delimiter's length puts pos behind the delimiter just found.
    pos = static_cast<std::size_t>(rest.data() - body.data()) + end + delim.size();
  }
}

std::optional<std::int64_t> ParseInt(std::string_view s, std::int64_t min, std::int64_t max,
                                     ParseFailure* why) {
  auto fail = [&](ParseFailure f) -> std::optional<std::int64_t> {
    if (why) *why = f;
    return std::nullopt;
  };
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return fail(ParseFailure::Syntax);
  // Read unsigned and without the sign, because the lowest int64 has a magnitude of 2^63, one more
  // than the highest int64 can hold.
  std::uint64_t magnitude = 0;
  // Checked before the conversion so that a stray character is reported as Syntax however long the
  // number is: twenty nines fail as Range, twenty nines and an "x" as Syntax.
  for (char c : digits) {
    if (c < '0' || c > '9') return fail(ParseFailure::Syntax);
  }
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec == std::errc::result_out_of_range) return fail(ParseFailure::Range);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return fail(ParseFailure::Syntax);
  constexpr std::uint64_t kMaxNeg = std::uint64_t{1} << 63;
  std::int64_t value;
  if (negative) {
    if (magnitude > kMaxNeg) return fail(ParseFailure::Range);
    // 2^63 has no positive int64 counterpart to negate, so the minimum is returned directly.
    value = magnitude == kMaxNeg ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > kMaxNeg - 1) return fail(ParseFailure::Range);
    value = static_cast<std::int64_t>(magnitude);
  }
  // The caller's bounds come last: 300 with a max of 255 is a well-formed number and fails as
  // Range.
  if (value < min || value > max) return fail(ParseFailure::Range);
  return value;
}

std::optional<bool> ParseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
    if (s == t) return true;
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
    if (s == f) return false;
  return std::nullopt;
}

std::optional<double> ParseFloat(std::string_view s, ParseFailure* why) {
  auto fail = [&](ParseFailure f) -> std::optional<double> {
    if (why) *why = f;
    return std::nullopt;
  };
  // The sign is taken off here and put back at the end. A second sign is refused, since strtod
  // would otherwise accept the "-5" left over from "+-5".
  std::string_view text = s;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only digits, a point and an exponent: no "inf", "nan" or hexadecimal forms.
  if (text.empty() || text.front() == '+' || text.front() == '-') return fail(ParseFailure::Syntax);
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!ok) return fail(ParseFailure::Syntax);
  }
  // strtod tells overflow (HUGE_VAL) from underflow (rounds toward zero, accepted).
  std::string copy(text);
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so a leftover ERANGE must be wiped
  // first.
  errno = 0;
  double d = std::strtod(copy.c_str(), &end);
  // The character check lets through shapes such as "1.2.3", "1e" or "."; they fail here because
  // strtod stops before the end.
  if (end != copy.c_str() + copy.size()) return fail(ParseFailure::Syntax);
  if (!std::isfinite(d) || (errno == ERANGE && std::fabs(d) >= 1.0)) return fail(ParseFailure::Range);
  return negative ? -d : d;
}

// Decodes each sequence rather than only matching its bit patterns, since overlong forms and
// surrogates look well formed byte by byte.
bool ValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // n is the number of continuation bytes after the lead byte and cp the code point built from
    // them: C3 A9 gives n = 1 and 3 * 64 + 0x29 = 0xE9.
    int n;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p < n + 1) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The lowest code point that needs n continuation bytes; a smaller one is overlong, as C0 80
    // is for zero. Index 0 is unused, as n is at least 1 here.
    static constexpr std::uint32_t kMinForLength[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += n + 1;
  }
  return true;
}

std::size_t CountChars(std::string_view s) { return CountCharacters(s); }

std::size_t CountCharsUpTo(std::string_view s, std::size_t limit) {
  // A text has no more characters than bytes, so a short one cannot pass the limit and is counted
  // whole. Past that, each byte that is not a continuation byte counts as one character, and the
  // loop stops at limit + 1.
  if (s.size() <= limit) return CountCharacters(s);
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++n > limit) break;
  return n;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

namespace {

// Digits written by hand: every operation record carries one, and the formatting library costs
// more than the rest of the conversion. `frac` holds `width` digits of the second.
void AppendRfc3339Of(std::string& out, std::int64_t secs, std::int64_t frac, int width) {
  std::tm tm = LocalTm(static_cast<std::time_t>(secs));
  AppendDateTime(out, tm, 'T');
  // The guard is needed for the loop too, as a zero would divide by ten forever. Width shrinks
  // along with the fraction to keep its place value: 50000 of width 6 becomes 5 of width 2, that
  // is .05.
  if (frac != 0) {
    while (frac % 10 == 0) {
      frac /= 10;
      --width;
    }
    out += '.';
    AppendDigits(out, static_cast<long>(frac), width);
  }
  AppendZoneOffset(out, tm.tm_gmtoff);
}

std::string Rfc3339Of(std::int64_t secs, std::int64_t frac, int width) {
  std::string out;
  // Room for the longest usual form, 35 characters with nine decimals and an offset.
  out.reserve(36);
  AppendRfc3339Of(out, secs, frac, width);
  return out;
}

// width must be the number of decimals in one tick of Duration, because the raw tick count is used
// as the fraction. floor rather than truncation keeps that count from going negative before 1970:
// -0.5 s becomes second -1 and a fraction of .5.
template <class Duration>
std::string Rfc3339Of(std::chrono::sys_time<Duration> t, int width) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  return Rfc3339Of(secs.time_since_epoch().count(), (t - secs).count(), width);
}

}  // namespace

std::string FormatRfc3339(SysTime t) {
  // Answered before any zone conversion, so the text is the same in every local zone.
  if (t == kZeroTime) return "0001-01-01T00:00:00Z";
  return Rfc3339Of(t, 6);
}

std::string FormatRfc3339(std::chrono::system_clock::time_point t) { return Rfc3339Of(t, 9); }

void AppendRfc3339(std::string& out, std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  AppendRfc3339Of(out, secs.time_since_epoch().count(), (t - secs).count(), 9);
}

}  // namespace plindor::bind
