#include "plindor/middleware/secrets.hpp"

#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/http/context.hpp"

#include <boost/json/parse.hpp>

#include <array>
#include <vector>

namespace plindor::middleware {

namespace {

// Every name binding reads a secret field by: JSON keys (case folded) and the form keys that
// differ from them in more than case.
constexpr std::array<std::string_view, 7> kSecretMembers = {
    "password", "password_digest", "PasswordDigest", "oldPassword", "newPassword", "token", "key_pem"};
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

using Span = TextSpan;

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
  std::string name;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '"') {
      ++i;
      continue;
    }
    // Decoded only when it is a member name: most strings of a body are values.
    std::size_t after = ScanString(s, i, nullptr);
    std::size_t j = after;
    while (j < s.size() && IsSpace(s[j])) ++j;
    bool member = j < s.size() && s[j] == ':';
    if (member) {
      name.clear();
      ScanString(s, i, &name);
    }
    if (member && IsSecretMember(name)) {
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
  return ReplaceSpans(s, spans, with);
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

bool LooksLikeJson(std::string_view s) {
  std::size_t first = s.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (s[first] == '{' || s[first] == '[');
}

// Offset just past the Content-Disposition line that names a secret member, among a part's
// header lines; npos when the part is not secret.
std::size_t SecretPartLineEnd(std::string_view headers) {
  std::size_t at = 0;
  while (at < headers.size()) {
    std::size_t eol = headers.find('\n', at);
    std::size_t next = eol == std::string_view::npos ? headers.size() : eol + 1;
    std::string_view line = headers.substr(at, next - at);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && http::EqualsIgnoreCase(Trim(line.substr(0, colon)), "content-disposition")) {
      auto name = bind::HeaderParam(line.substr(colon + 1), "name");
      if (name && IsSecretMember(*name)) return next;
    }
    at = next;
  }
  return std::string_view::npos;
}

// Content spans of the parts named by a secret member. The boundary comes from the content type
// or, failing that, from the body's first line; parts are cut at every delimiter, and a part
// without the blank line after its headers loses everything after its name, so no secret
// survives a body that binding refuses.
std::vector<Span> MultipartSecretSpans(std::string_view body, std::string_view content_type) {
  std::string boundary = bind::HeaderParam(content_type, "boundary").value_or("");
  if (boundary.empty() && body.starts_with("--"))
    boundary = std::string(Trim(body.substr(2, body.find_first_of("\r\n") - 2)));
  std::vector<Span> spans;
  if (boundary.empty()) return spans;
  const std::string delim = "--" + boundary;
  for (std::size_t at = body.find(delim); at != std::string_view::npos;) {
    std::size_t part = at + delim.size();
    std::size_t next = body.find(delim, part);
    std::size_t end = next == std::string_view::npos ? body.size() : next;
    std::string_view segment = body.substr(part, end - part);
    std::size_t head_end = segment.find("\r\n\r\n");
    std::size_t gap = 4;
    if (head_end == std::string_view::npos) {
      head_end = segment.find("\n\n");
      gap = 2;
    }
    std::size_t name_end = SecretPartLineEnd(segment.substr(0, head_end));
    if (name_end != std::string_view::npos) {
      std::size_t from = part + (head_end == std::string_view::npos ? name_end : head_end + gap);
      std::size_t to = end;
      if (next != std::string_view::npos) {  // the line break before a delimiter is framing
        if (to > from && body[to - 1] == '\n') --to;
        if (to > from && body[to - 1] == '\r') --to;
      }
      if (to > from) spans.push_back({from, to});
    }
    at = next;
  }
  return spans;
}

}  // namespace

bool IsSecretQueryKey(std::string_view name) {
  return http::EqualsIgnoreCase(name, "authorization") || IsSecretMember(name);
}

bool IsSecretHeader(std::string_view canonical_name) {
  return canonical_name == "Authorization" || canonical_name == "Token" || canonical_name == "Cookie" ||
         canonical_name == "Proxy-Authorization";
}

bool IsSecretMember(std::string_view name) {
  for (std::string_view m : kSecretMembers)
    if (http::EqualsIgnoreCase(name, m)) return true;
  return false;
}

namespace {

// The text with the spans replaced, or the text itself when there are none.
std::string_view Replaced(std::string_view s, const std::vector<Span>& spans, std::string_view with,
                          std::string& storage) {
  if (spans.empty()) return s;
  storage = Replace(s, spans, with);
  return storage;
}

}  // namespace

namespace {

// The body with the values of secret members masked, by the form that binding reads.
std::string_view MaskMembers(std::string_view body, std::string_view content_type, std::string& storage) {
  static constexpr std::string_view kQuoted = "\"******\"";
  static_assert(kQuoted.substr(1, kQuoted.size() - 2) == kSecretPlaceholder);
  std::string json_masked;
  std::string_view out = Replaced(body, JsonSecretSpans(body), kQuoted, json_masked);
  std::string_view media = bind::MediaTypeAsWritten(content_type);  // compared without regard to case
  if (http::EqualsIgnoreCase(media, "multipart/form-data") || (media.empty() && out.starts_with("--"))) {
    out = Replaced(out, MultipartSecretSpans(out, content_type), kSecretPlaceholder, storage);
  } else if (http::EqualsIgnoreCase(media, "application/x-www-form-urlencoded") || !LooksLikeJson(out)) {
    // Form fields only outside JSON, where "&" and "=" inside strings are no fields, unless the
    // content type says the body is read as form fields whatever it looks like.
    out = Replaced(out, FormSecretSpans(out, 0, IsSecretMember), kSecretPlaceholder, storage);
  }
  if (out.data() == json_masked.data() && !json_masked.empty()) {
    storage = std::move(json_masked);
    return storage;
  }
  return out;
}

}  // namespace

std::string_view MaskBody(std::string_view body, std::string_view content_type, std::string& storage) {
  return MaskTokens(MaskMembers(body, content_type, storage), storage);
}

std::string MaskBody(std::string_view body, std::string_view content_type) {
  std::string storage;
  return std::string(MaskBody(body, content_type, storage));
}

std::string MaskQuery(std::string_view raw_query) {
  std::string masked = Replace(raw_query, FormSecretSpans(raw_query, 0, IsSecretQueryKey), kSecretPlaceholder);
  MaskTokensInPlace(masked);
  return masked;
}

std::string MaskTarget(std::string_view target) {
  std::size_t q = target.find('?');
  std::string masked =
      q == std::string_view::npos
          ? std::string(target)
          : Replace(target, FormSecretSpans(target.substr(q + 1), q + 1, IsSecretQueryKey), kSecretPlaceholder);
  MaskTokensInPlace(masked);
  return masked;
}

void MaskOccurrences(std::string& text, std::string_view secret) {
  if (secret.size() < kShortestSecretToken) return;
  std::size_t at = 0;
  while ((at = text.find(secret, at)) != std::string::npos) {
    text.replace(at, secret.size(), kSecretPlaceholder);
    at += kSecretPlaceholder.size();
  }
}

}  // namespace plindor::middleware
