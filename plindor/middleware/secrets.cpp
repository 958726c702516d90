#include "plindor/middleware/secrets.hpp"

#include "plindor/platform/http/context.hpp"

#include <array>
#include <vector>

namespace plindor::middleware {

namespace {

constexpr std::array<std::string_view, 5> kSecretMembers = {"password", "password_digest", "oldPassword",
                                                            "newPassword", "token"};
// The shortest compact token has a 36-character header segment alone.
constexpr std::size_t kShortestToken = 16;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Span {
  std::size_t begin, end;
};

// End of the string token that starts with the quote at `i` (one past its closing quote, or the
// text's end when it is cut short); `decoded` gets its text with simple escapes undone.
std::size_t ScanString(std::string_view s, std::size_t i, std::string* decoded) {
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return i + 1;
    if (c == '\\' && i + 1 < s.size()) {
      char e = s[++i];
      if (!decoded) continue;
      if (e == 'u' && i + 4 < s.size()) {
        unsigned cp = 0;
        bool ok = true;
        for (int k = 1; k <= 4; ++k) {
          char h = s[i + k];
          cp <<= 4;
          if (h >= '0' && h <= '9') cp |= unsigned(h - '0');
          else if (h >= 'a' && h <= 'f') cp |= unsigned(h - 'a' + 10);
          else if (h >= 'A' && h <= 'F') cp |= unsigned(h - 'A' + 10);
          else ok = false;
        }
        // Member names are ASCII; anything else just stays unequal.
        *decoded += ok && cp < 0x80 ? static_cast<char>(cp) : '\x01';
        i += 4;
      } else {
        *decoded += e;
      }
      continue;
    }
    if (decoded) *decoded += c;
  }
  return s.size();
}

// End of the JSON value starting at `i`: a string, a bracketed value (nested strings honoured), or
// a bare scalar up to the next delimiter.
std::size_t ScanValue(std::string_view s, std::size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return ScanString(s, i, nullptr);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        i = ScanString(s, i, nullptr);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !IsSpace(s[i])) ++i;
  return i;
}

// Value spans of secret members, wherever a string followed by ':' names one.
std::vector<Span> JsonSecretSpans(std::string_view s) {
  std::vector<Span> spans;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '"') {
      ++i;
      continue;
    }
    std::string name;
    std::size_t after = ScanString(s, i, &name);
    std::size_t j = after;
    while (j < s.size() && IsSpace(s[j])) ++j;
    if (j < s.size() && s[j] == ':' && IsSecretMember(name)) {
      ++j;
      while (j < s.size() && IsSpace(s[j])) ++j;
      std::size_t end = ScanValue(s, j);
      if (end > j) spans.push_back({j, end});
      i = end;
      continue;
    }
    i = after;
  }
  return spans;
}

std::string Replace(std::string_view s, const std::vector<Span>& spans, std::string_view with) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (const Span& sp : spans) {
    out.append(s.substr(at, sp.begin - at));
    out.append(with);
    at = sp.end;
  }
  out.append(s.substr(at));
  return out;
}

// Value spans of the "&"-separated fields whose decoded name passes `secret`.
template <class Pred>
std::vector<Span> FormSecretSpans(std::string_view s, std::size_t offset, Pred secret) {
  std::vector<Span> spans;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) amp = s.size();
    std::string_view pair = s.substr(i, amp - i);
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos) {
      std::string name;
      if (http::PercentDecode(pair.substr(0, eq), name, true) && secret(name))
        spans.push_back({offset + i + eq + 1, offset + amp});
    }
    i = amp + 1;
  }
  return spans;
}

bool IsAuthorization(std::string_view name) { return name == "authorization"; }

}  // namespace

bool IsSecretMember(std::string_view name) {
  for (std::string_view m : kSecretMembers)
    if (http::EqualsIgnoreCase(name, m)) return true;
  return false;
}

std::string MaskBody(std::string_view body) {
  std::string out = Replace(body, JsonSecretSpans(body), "\"" + std::string(kSecretPlaceholder) + "\"");
  // Form fields only outside JSON, where "&" and "=" inside strings are no fields.
  std::size_t first = out.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (out[first] == '{' || out[first] == '[')) return out;
  return Replace(out, FormSecretSpans(out, 0, IsSecretMember), kSecretPlaceholder);
}

std::string MaskQuery(std::string_view raw_query) {
  return Replace(raw_query, FormSecretSpans(raw_query, 0, IsAuthorization), kSecretPlaceholder);
}

std::string MaskTarget(std::string_view target) {
  std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::string(target);
  std::string_view query = target.substr(q + 1);
  return Replace(target, FormSecretSpans(query, q + 1, IsAuthorization), kSecretPlaceholder);
}

void MaskOccurrences(std::string& text, std::string_view secret) {
  if (secret.size() < kShortestToken) return;
  std::size_t at = 0;
  while ((at = text.find(secret, at)) != std::string::npos) {
    text.replace(at, secret.size(), kSecretPlaceholder);
    at += kSecretPlaceholder.size();
  }
}

}  // namespace plindor::middleware
