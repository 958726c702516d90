/*
 * Makes the counting key by parsing the text as IPv6; what doesn't parse, dotted IPv4 included,
 * comes back unchanged.
 */
#include "plindor/platform/http/address_key.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace plindor::http {

std::string AddressKey(std::string_view ip) {
  std::string text(ip);
  std::array<unsigned char, 16> b{};
  if (inet_pton(AF_INET6, text.c_str(), b.data()) != 1) return text;
  char out[INET6_ADDRSTRLEN];
  const bool mapped = std::all_of(b.begin(), b.begin() + 10, [](unsigned char x) { return x == 0; }) &&
                      b[10] == 0xff && b[11] == 0xff;
  if (mapped) return inet_ntop(AF_INET, b.data() + 12, out, sizeof out) ? std::string(out) : text;
  // Clearing the low 64 bits turns 2001:db8:1:2:3:4:5:6 into 2001:db8:1:2::.
  std::fill(b.begin() + 8, b.end(), 0);
  if (!inet_ntop(AF_INET6, b.data(), out, sizeof out)) return text;
  return std::string(out) + "/64";
}

}  // namespace plindor::http
