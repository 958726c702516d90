// Ways a client may spell a token in a request, for the masking tests.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace plindor::middleware::testing
