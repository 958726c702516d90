#include "plindor/platform/token_shape.hpp"

#include "plindor/platform/base64url.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

// Its own namespace: the sources are built in unity batches, where helpers of these names exist.
namespace plindor::token_shape {

namespace {

using Span = TextSpan;

std::atomic<const OwnTokens*> g_own{nullptr};

std::string_view Trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r";
  std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

constexpr auto kBase64Url = [] {
  std::array<bool, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c - 'A' + 'a'] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  t['-'] = t['_'] = true;
  return t;
}();
bool Base64UrlChar(char c) { return kBase64Url[static_cast<unsigned char>(c)]; }
bool Base64Char(char c) { return Base64UrlChar(c) || c == '+' || c == '/'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- Reading a value as its reader does ----
//
// A value is read through layers: each undoes one round of escapes ("%XX", JSON's "\uXXXX" and
// "\/"-style escapes, HTML's "&#NN;", "&#xHH;" and a few named references, and the full-width
// dot), and the next layer reads what the last one gave. Enough layers for percent-encoding
// applied three times over, an escape inside a JSON text inside another, and a full-width dot
// under all of them; a layer that undoes nothing ends the reading.
constexpr std::size_t kLayers = 5;

constexpr std::string_view kFullWidthDot = "\xEF\xBC\x8E";  // U+FF0E in UTF-8

// An escaped character as the token's reader takes it: ASCII as itself, the full-width dot as a
// dot, anything else as a separator.
char CodePointChar(unsigned cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  return cp == 0xFF0E ? '.' : ' ';
}

struct Unit {
  char c;
  std::size_t next;
};

struct NamedReference {
  std::string_view name;
  char c;
};
// The named references of the characters a token, its dots and its encodings are written with.
constexpr std::array<NamedReference, 10> kNamedReferences = {{{"amp;", '&'},
                                                              {"AMP;", '&'},
                                                              {"period;", '.'},
                                                              {"lowbar;", '_'},
                                                              {"percnt;", '%'},
                                                              {"bsol;", '\\'},
                                                              {"sol;", '/'},
                                                              {"plus;", '+'},
                                                              {"equals;", '='},
                                                              {"quot;", '"'}}};

// The reference at s[i] == '&', or the ampersand itself.
Unit HtmlReference(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    // Seven decimal or six hexadecimal digits hold every code point, leading zeros aside.
    const std::size_t most = hex ? 6 : 7;
    unsigned cp = 0;
    std::size_t digits = 0;
    while (j < s.size() && digits < most) {
      int v = hex ? HexDigitValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
      if (v < 0) break;
      cp = cp * (hex ? 16 : 10) + static_cast<unsigned>(v);
      ++digits;
      ++j;
    }
    if (digits > 0 && j < s.size() && s[j] == ';') return {CodePointChar(cp), j + 1};
    return {'&', i + 1};
  }
  std::string_view rest = s.substr(j);
  for (const NamedReference& r : kNamedReferences)
    if (rest.starts_with(r.name)) return {r.c, j + r.name.size()};
  return {'&', i + 1};
}

// One character of a layer, read at s[i], and where the next one starts.
Unit UnitAt(std::string_view s, std::size_t i) {
  const char c = s[i];
  switch (c) {
    case '%':
      if (i + 2 < s.size()) {
        int hi = HexDigitValue(s[i + 1]), lo = HexDigitValue(s[i + 2]);
        if (hi >= 0 && lo >= 0) return {static_cast<char>(hi * 16 + lo), i + 3};
      }
      break;
    case '\\':
      if (i + 1 < s.size()) {
        const char e = s[i + 1];
        if (e == 'u' && i + 5 < s.size()) {
          unsigned cp = 0;
          bool ok = true;
          for (std::size_t k = i + 2; k < i + 6; ++k) {
            int h = HexDigitValue(s[k]);
            ok = ok && h >= 0;
            cp = cp << 4 | static_cast<unsigned>(h & 15);
          }
          if (ok) return {CodePointChar(cp), i + 6};
        }
        if (e == '"' || e == '\\' || e == '/') return {e, i + 2};
        if (e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') return {' ', i + 2};
      }
      break;
    case '&':
      return HtmlReference(s, i);
    case '\xEF':
      if (s.substr(i, kFullWidthDot.size()) == kFullWidthDot) return {'.', i + kFullWidthDot.size()};
      break;
    default:
      break;
  }
  return {c, i + 1};
}

bool Has(std::string_view s, char c) { return !s.empty() && std::memchr(s.data(), c, s.size()) != nullptr; }

// Whether a layer would undo anything in `s`. Single scans of memchr: find_first_of tests every
// character against the set and costs more than the whole walk.
bool MayBeEscaped(std::string_view s) {
  return Has(s, '%') || Has(s, '\\') || Has(s, '&') || s.find(kFullWidthDot) != std::string_view::npos;
}

// Characters that may start an escape; every other one reads as itself.
constexpr auto kEscapeStart = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("%\\&\xEF")) t[c] = true;
  return t;
}();

// Where the next character that may start an escape stands, from `i`, looking no further than
// `limit`.
std::size_t NextEscape(std::string_view s, std::size_t i, std::size_t limit = std::string_view::npos) {
  limit = std::min(limit, s.size());
  while (i < limit && !kEscapeStart[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

void DecodeLayer(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t plain = NextEscape(s, i);
    out.append(s.substr(i, plain - i));
    if (plain == s.size()) break;
    Unit u = UnitAt(s, plain);
    out += u.c;
    i = u.next;
  }
}

// Positions in the layer read from `lower` (ascending) replaced by where their characters start in
// `lower`; a position at the layer's end becomes `lower`'s end.
void MapDown(std::string_view lower, std::vector<std::size_t>& positions) {
  std::size_t i = 0, produced = 0;
  for (std::size_t& p : positions) {
    while (produced < p && i < lower.size()) {
      std::size_t plain = NextEscape(lower, i, i + (p - produced));
      produced += plain - i;
      i = plain;
      if (produced == p || i == lower.size()) break;
      i = UnitAt(lower, i).next;
      ++produced;
    }
    p = i;
  }
}

// ---- Tokens in a read value ----

// Each recursion depth's room, kept by the thread: the walk costs no allocation once it has grown.
struct Scratch {
  std::array<std::string, kLayers> layers;
  std::vector<Span> runs;
  std::vector<std::size_t> positions;
  std::string bytes;    // a segment decoded as a header
  std::string decoded;  // a base64 run decoded
  void Release() {
    static constexpr std::size_t kKept = 256 * 1024;
    auto release = [](std::string& s) {
      if (s.capacity() > kKept) std::string().swap(s);
    };
    for (std::string& layer : layers) release(layer);
    release(bytes);
    release(decoded);
    if (runs.capacity() > 4096) std::vector<Span>().swap(runs);
    if (positions.capacity() > 4096) std::vector<std::size_t>().swap(positions);
  }
};
// Depth 0 reads a value; depth 1 reads what a base64 run in it decodes to.
Scratch& ScratchOf(int depth) {
  thread_local std::array<Scratch, 2> scratch;
  return scratch[static_cast<std::size_t>(depth)];
}

// Whether base64url text decodes to a JSON object.
bool DecodesToObject(std::string_view text, std::string& bytes) {
  if (!Base64UrlDecodeTo(text, bytes)) return false;
  std::string_view json = Trim(bytes);
  if (json.size() < 2 || json.front() != '{' || json.back() != '}') return false;  // no parse for the rest
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(json, ec);
  return !ec && v.is_object();
}

// Where a token's header starts in the run, or npos: the run starts as a JSON object's base64url
// does ("eyJ", '{"'), decodes to a JSON object, or ends with one glued to other text ("x_eyJ..."),
// this back end's own header in particular. At most two decodes per run.
std::size_t HeaderStart(std::string_view d, Span run, const OwnTokens* own, std::string& bytes) {
  std::string_view text = d.substr(run.begin, run.end - run.begin);
  if (text.starts_with("eyJ")) return run.begin;
  if (own && !own->header.empty() && text.ends_with(own->header)) return run.end - own->header.size();
  if (text.size() >= 3 && text.front() == 'e' && DecodesToObject(text, bytes)) return run.begin;  // '{' is "e" and more
  std::size_t glued = text.find("eyJ", 1);
  if (glued != std::string_view::npos && DecodesToObject(text.substr(glued), bytes)) return run.begin + glued;
  return std::string_view::npos;
}

// Where a claims segment starts in the run, glued to other text or not, or npos.
std::size_t ClaimsStart(std::string_view d, Span run) {
  std::size_t at = d.substr(run.begin, run.end - run.begin).find("eyJ");
  return at == std::string_view::npos ? at : run.begin + at;
}

bool Empty(Span s) { return s.begin == s.end; }

// The tokens of one dotted chain of runs. A run is tried once as a header (then two segments
// follow, the first not empty) and once as the claims of this back end's token without its
// header (then the next run starts with its signature), so the chain costs time linear in it.
void ChainTokens(std::string_view d, const std::vector<Span>& runs, std::size_t most, const OwnTokens* own,
                 std::string& bytes, std::vector<Span>& spans) {
  std::size_t k = 0;
  while (k < runs.size() && spans.size() < most) {
    const Span r = runs[k];
    std::size_t from = std::string_view::npos, last = 0;
    if (!Empty(r) && k + 2 < runs.size() && !Empty(runs[k + 1])) {
      from = HeaderStart(d, r, own, bytes);
      last = k + 2;
    }
    if (from == std::string_view::npos && !Empty(r) && own && own->signed_here && k + 1 < runs.size() &&
        runs[k + 1].end - runs[k + 1].begin >= kOwnSignatureLength) {
      std::size_t claims = ClaimsStart(d, r);
      if (claims != std::string_view::npos &&
          own->signed_here(d.substr(claims, r.end - claims), d.substr(runs[k + 1].begin, kOwnSignatureLength))) {
        from = claims;
        last = k + 1;
      }
    }
    if (from == std::string_view::npos) {
      ++k;
      continue;
    }
    while (last + 1 < runs.size() && !Empty(runs[last + 1])) ++last;  // extra segments go with it
    spans.push_back({from, runs[last].end});
    k = last + 1;
  }
}

// Spans of the dotted tokens in `d`, which has undone its escapes. Every character is read once
// in the walk.
void ChainSpans(std::string_view d, std::size_t most, const OwnTokens* own, Scratch& sc, std::vector<Span>& spans) {
  const std::size_t n = d.size();
  std::size_t i = 0;
  while (i < n && spans.size() < most) {
    if (!Base64UrlChar(d[i])) {
      ++i;
      continue;
    }
    sc.runs.clear();
    for (std::size_t at = i;;) {
      std::size_t end = at;
      while (end < n && Base64UrlChar(d[end])) ++end;
      sc.runs.push_back({at, end});
      if (end >= n || d[end] != '.') break;
      at = end + 1;
    }
    i = sc.runs.back().end;
    if (sc.runs.size() >= 2) ChainTokens(d, sc.runs, most, own, sc.bytes, spans);
  }
}

// "eyJ" in base64 at each of its three offsets in a group: what base64 of a token holds.
constexpr std::array<std::string_view, 3> kEncodedMarks = {"ZXlK", "V5S", "leU"};
// Shorter runs of base64 decode to less than a token.
constexpr std::size_t kShortestEncodedToken = 16;

bool MayHoldEncoded(std::string_view s) {
  for (std::string_view mark : kEncodedMarks)
    if (s.find(mark) != std::string_view::npos) return true;
  return false;
}

std::vector<Span> TokenSpans(std::string_view s, std::size_t most, int depth);

// Spans of the base64 runs in `d` that decode, at one of the four alignments, to text holding a
// token: each from the group of four that holds the token's start through the run's padding.
// What follows a token in the run is masked with it: cut at a group, the rest would decode to
// text that starts elsewhere than it did, and could hold a token again. Each run is decoded four
// times and each decoding read once.
void EncodedSpans(std::string_view d, std::size_t most, Scratch& sc, std::vector<Span>& spans) {
  const std::size_t n = d.size();
  std::size_t i = 0;
  while (i < n && spans.size() < most) {
    if (!Base64Char(d[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && Base64Char(d[end])) ++end;
    std::string_view run = d.substr(i, end - i);
    std::size_t padded = end;
    for (std::size_t pad = (4 - run.size() % 4) % 4; pad > 0 && padded < n && d[padded] == '='; --pad) ++padded;
    if (run.size() >= kShortestEncodedToken && MayHoldEncoded(run)) {
      std::size_t from = std::string_view::npos;
      for (std::size_t align = 0; align < 4 && align < run.size(); ++align) {
        Base64DecodeAnyTo(run.substr(align), sc.decoded);
        if (sc.decoded.find("eyJ") == std::string::npos) continue;  // the marks' alignment is not this one
        std::vector<Span> inner = TokenSpans(sc.decoded, 1, 1);
        if (!inner.empty()) from = std::min(from, i + align + inner.front().begin / 3 * 4);
      }
      if (from != std::string_view::npos) spans.push_back({from, padded});
    }
    i = padded;
  }
}

// `a` and `b` (each in order, none overlapping) as one list in order, overlaps joined.
std::vector<Span> Merged(const std::vector<Span>& a, const std::vector<Span>& b) {
  std::vector<Span> all;
  all.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all),
             [](Span x, Span y) { return x.begin < y.begin; });
  std::vector<Span> out;
  for (Span s : all) {
    if (!out.empty() && s.begin < out.back().end) out.back().end = std::max(out.back().end, s.end);
    else out.push_back(s);
  }
  return out;
}

// Source spans of the tokens in `s` (see HoldsCompactToken), in order; at most `most` of them.
std::vector<Span> TokenSpans(std::string_view s, std::size_t most, int depth) {
  std::vector<Span> spans;
  // Whether a token may stand in `s` at all: a dot, an escape that may hide one, or base64 of one.
  // Each scan once: a text with nothing to undo is read as it is.
  const bool escaped = MayBeEscaped(s);
  const bool dot = Has(s, '.');
  const bool encoded = depth == 0 && MayHoldEncoded(s);
  if (!escaped && !dot && !encoded) return spans;
  Scratch& sc = ScratchOf(depth);
  std::size_t layers = 0;
  std::string_view d = s;
  if (escaped) {
    while (layers < kLayers) {
      std::string& next = sc.layers[layers];
      DecodeLayer(d, next);
      if (next.size() == d.size()) break;  // every escape is longer than what it stands for
      d = next;
      ++layers;
      if (!MayBeEscaped(d)) break;
    }
  }
  const OwnTokens* own = g_own.load(std::memory_order_acquire);
  if (layers == 0 ? dot : Has(d, '.')) ChainSpans(d, most, own, sc, spans);
  if (depth == 0 && spans.size() < most && (layers == 0 ? encoded : MayHoldEncoded(d))) {
    std::vector<Span> encoded;
    EncodedSpans(d, most - spans.size(), sc, encoded);
    if (!encoded.empty()) spans = Merged(spans, encoded);
    if (spans.size() > most) spans.resize(most);
  }
  if (layers > 0 && !spans.empty()) {
    sc.positions.clear();
    for (Span sp : spans) sc.positions.insert(sc.positions.end(), {sp.begin, sp.end});
    for (std::size_t layer = layers; layer >= 1; --layer)
      MapDown(layer == 1 ? s : std::string_view(sc.layers[layer - 2]), sc.positions);
    for (std::size_t k = 0; k < spans.size(); ++k) spans[k] = {sc.positions[2 * k], sc.positions[2 * k + 1]};
  }
  sc.Release();
  return spans;
}

}  // namespace

}  // namespace plindor::token_shape

namespace plindor {

void SetOwnTokens(const OwnTokens* own) { token_shape::g_own.store(own, std::memory_order_release); }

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

bool HoldsCompactToken(std::string_view value) { return !token_shape::TokenSpans(value, 1, 0).empty(); }

std::string_view MaskTokens(std::string_view text, std::string& storage) {
  std::vector<TextSpan> spans = token_shape::TokenSpans(text, std::string_view::npos, 0);
  if (spans.empty()) return text;
  // Built before `storage` takes it: `text` may be a view of `storage`.
  storage = ReplaceSpans(text, spans, kSecretPlaceholder);
  return storage;
}

void MaskTokensInPlace(std::string& text) {
  std::vector<TextSpan> spans = token_shape::TokenSpans(text, std::string_view::npos, 0);
  if (!spans.empty()) text = ReplaceSpans(text, spans, kSecretPlaceholder);
}

}  // namespace plindor
