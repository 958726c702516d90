// Ways a client may spell a token in a request, for the masking tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plindor::middleware::testing {

// Every dot of `token` spelled as `dot` ("%2E", "%252E", "\\u002e").
inline std::string Dots(std::string_view token, std::string_view dot) {
  std::string out;
  for (char c : token) c == '.' ? out.append(dot) : out.append(1, c);
  return out;
}

// Every byte percent-encoded.
inline std::string PercentAll(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) out += {'%', kHex[c >> 4], kHex[c & 15]};
  return out;
}

// Every byte as JSON's "\u00XX".
inline std::string JsonEscapeAll(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) out += {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
  return out;
}

// Base64 of `bytes`, padded, in the standard alphabet or (`url`) base64url's.
inline std::string Base64(std::string_view bytes, bool url = false) {
  const std::string_view alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                        : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

// A way a client sends `token` (the compact token of header, claims and signature), and what
// masking it alone leaves: the text glued before a token stays, the rest becomes "******".
struct Spelling {
  std::string name, text, masked;
};

inline std::vector<Spelling> Spellings(std::string_view token) {
  const std::string t(token);
  const std::string headerless = t.substr(t.find('.') + 1);  // claims.signature
  const std::string bearer = Base64("Bearer " + t);
  return {
      {"raw", t, "******"},
      {"glued to a letter", "a" + t, "a******"},
      {"glued to a digit", "0" + t, "0******"},
      {"glued to a dash", "-" + t, "-******"},
      {"glued to x_", "x_" + t, "x_******"},
      {"glued to a scheme", "Bearer" + t, "Bearer******"},
      {"without its header", headerless, "******"},
      {"without its header, glued", "x_" + headerless, "x_******"},
      {"without its header, dots encoded", Dots(headerless, "%2E"), "******"},
      {"dots encoded", Dots(t, "%2E"), "******"},
      {"dots encoded twice", Dots(t, "%252E"), "******"},
      {"dots encoded three times", Dots(t, "%25252e"), "******"},
      {"each byte encoded", PercentAll(t), "******"},
      {"each byte encoded twice", PercentAll(PercentAll(t)), "******"},
      {"each byte encoded three times", PercentAll(PercentAll(PercentAll(t))), "******"},
      {"JSON-escaped dots", Dots(t, "\\u002e"), "******"},
      {"JSON-escaped dots, escaped again", Dots(t, "\\\\u002e"), "******"},
      {"JSON-escaped dots, then percent-encoded", Dots(t, "%5Cu002e"), "******"},
      {"each byte JSON-escaped", JsonEscapeAll(t), "******"},
      {"HTML decimal references", Dots(t, "&#46;"), "******"},
      {"HTML hexadecimal references", Dots(t, "&#x2E;"), "******"},
      {"HTML named references", Dots(t, "&period;"), "******"},
      {"HTML references escaped again", Dots(t, "&amp;#46;"), "******"},
      {"full-width dots", Dots(t, "\xEF\xBC\x8E"), "******"},
      {"full-width dots, percent-encoded", Dots(t, "%EF%BC%8E"), "******"},
      {"full-width dots, JSON-escaped", Dots(t, "\\uff0e"), "******"},
      {"base64", Base64(t), "******"},
      {"base64url", Base64(t, true), "******"},
      {"base64 of a scheme and the token", bearer, bearer.substr(0, 8) + "******"},
      {"base64 of the token without its header", Base64(headerless), "******"},
  };
}

}  // namespace plindor::middleware::testing
