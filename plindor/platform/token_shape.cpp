#include "plindor/platform/token_shape.hpp"

#include "plindor/platform/base64url.hpp"

#include <boost/json/parse.hpp>

#include <array>
#include <cstring>
#include <vector>

// Its own namespace: the sources are built in unity batches, where helpers of these names exist.
namespace plindor::token_shape {

namespace {

using Span = TextSpan;

std::string_view Trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r";
  std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool Base64UrlChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One character of a value as its reader sees it, and where the next one starts: "%XX" undone
// (also "%25XX", a percent sign escaped once more) and JSON's escapes, so that an escaped token
// is found as readily as a raw one. An escape of no ASCII character reads as a separator.
struct Unit {
  char c;
  std::size_t next;
};

Unit UnitAt(std::string_view s, std::size_t i) {
  const char c = s[i];
  if (c == '%' && i + 2 < s.size()) {
    int hi = HexDigitValue(s[i + 1]), lo = HexDigitValue(s[i + 2]);
    if (hi >= 0 && lo >= 0) {
      char b = static_cast<char>(hi * 16 + lo);
      std::size_t next = i + 3;
      if (b == '%' && next + 1 < s.size()) {
        int hi2 = HexDigitValue(s[next]), lo2 = HexDigitValue(s[next + 1]);
        if (hi2 >= 0 && lo2 >= 0) return {static_cast<char>(hi2 * 16 + lo2), next + 2};
      }
      return {b, next};
    }
  }
  if (c == '\\' && i + 1 < s.size()) {
    char e = s[i + 1];
    if (e == 'u' && i + 5 < s.size()) {
      unsigned cp = 0;
      bool ok = true;
      for (std::size_t k = i + 2; k < i + 6; ++k) {
        int h = HexDigitValue(s[k]);
        ok = ok && h >= 0;
        cp = cp << 4 | static_cast<unsigned>(h & 15);
      }
      if (ok) return {cp < 0x80 ? static_cast<char>(cp) : ' ', i + 6};
    }
    if (e == '"' || e == '\\' || e == '/') return {e, i + 2};
    if (e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') return {' ', i + 2};
  }
  return {c, i + 1};
}

// A run of base64url characters in the source, possibly empty; `escaped` when some of them were.
struct Segment {
  std::size_t begin = 0, end = 0;
  bool escaped = false;
  bool empty() const { return begin == end; }
};

Segment ReadSegment(std::string_view s, std::size_t i) {
  Segment seg{i, i, false};
  while (i < s.size()) {
    Unit u = UnitAt(s, i);
    if (!Base64UrlChar(u.c)) break;
    seg.escaped = seg.escaped || u.next - i > 1;
    i = u.next;
  }
  seg.end = i;
  return seg;
}

// Whether a dot stands at `i`; `next` is then just past it.
bool DotAt(std::string_view s, std::size_t i, std::size_t& next) {
  if (i >= s.size()) return false;
  Unit u = UnitAt(s, i);
  next = u.next;
  return u.c == '.';
}

// A token's first segment: one that opens as a JSON object's base64url does ("eyJ", '{"'), or
// whose text decodes to a JSON object.
bool IsHeaderSegment(std::string_view s, const Segment& seg, std::string& scratch) {
  std::string_view text = s.substr(seg.begin, seg.end - seg.begin);
  if (seg.escaped) {
    scratch.clear();
    for (std::size_t i = seg.begin; i < seg.end;) {
      Unit u = UnitAt(s, i);
      scratch += u.c;
      i = u.next;
    }
    text = scratch;
  }
  if (text.starts_with("eyJ")) return true;
  if (text.size() < 3 || text.front() != 'e') return false;  // '{' is base64url's "e" and more
  auto bytes = Base64UrlDecode(text);
  if (!bytes) return false;
  std::string_view json = Trim(*bytes);
  if (json.size() < 2 || json.front() != '{' || json.back() != '}') return false;  // no parse for the rest
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(json, ec);
  return !ec && v.is_object();
}

// Whether a dot may stand in `s`, raw or escaped: a token has two. Three scans of memchr, since
// find_first_of tests every character against the set and costs more than the whole walk.
bool MayHoldDot(std::string_view s) {
  if (s.empty()) return false;
  for (char c : {'.', '%', '\\'}) {
    if (std::memchr(s.data(), c, s.size()) != nullptr) return true;
  }
  return false;
}

// Source spans of the compact tokens in `s` (see HoldsCompactToken), each through the last of
// the dotted segments that follow it; at most `most` of them. Every unit is read once in the
// walk and every segment decoded at most once as a header, so the time is linear in the text.
std::vector<Span> TokenSpans(std::string_view s, std::size_t most = std::string_view::npos) {
  std::vector<Span> spans;
  if (!MayHoldDot(s)) return spans;
  std::string scratch;
  std::size_t i = 0;
  while (i < s.size() && spans.size() < most) {
    Segment first = ReadSegment(s, i);
    if (first.empty()) {
      i = UnitAt(s, i).next;
      continue;
    }
    // The last three segments of a dotted chain: header, payload and signature when the first
    // is a header and the payload is not empty.
    std::array<Segment, 3> w{first};
    std::size_t count = 1, at = first.end, next = 0;
    bool token = false;
    while (!token && DotAt(s, at, next)) {
      Segment seg = ReadSegment(s, next);
      if (count == 3) w = {w[1], w[2], seg};
      else w[count++] = seg;
      at = seg.end;
      token = count == 3 && !w[0].empty() && !w[1].empty() && IsHeaderSegment(s, w[0], scratch);
    }
    if (!token) {
      i = at;
      continue;
    }
    std::size_t end = w[2].end;
    while (DotAt(s, end, next)) {
      Segment more = ReadSegment(s, next);
      if (more.empty()) break;
      end = more.end;
    }
    spans.push_back({w[0].begin, end});
    i = end;
  }
  return spans;
}

}  // namespace

}  // namespace plindor::token_shape

namespace plindor {

std::string ReplaceSpans(std::string_view text, std::span<const TextSpan> spans, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const TextSpan& sp : spans) {
    out.append(text.substr(at, sp.begin - at));
    out.append(with);
    at = sp.end;
  }
  out.append(text.substr(at));
  return out;
}

bool HoldsCompactToken(std::string_view value) { return !token_shape::TokenSpans(value, 1).empty(); }

std::string_view MaskTokens(std::string_view text, std::string& storage) {
  std::vector<TextSpan> spans = token_shape::TokenSpans(text);
  if (spans.empty()) return text;
  // Built before `storage` takes it: `text` may be a view of `storage`.
  storage = ReplaceSpans(text, spans, kSecretPlaceholder);
  return storage;
}

void MaskTokensInPlace(std::string& text) {
  std::vector<TextSpan> spans = token_shape::TokenSpans(text);
  if (!spans.empty()) text = ReplaceSpans(text, spans, kSecretPlaceholder);
}

}  // namespace plindor
