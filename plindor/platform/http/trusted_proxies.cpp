/*
 * Decides whether an address belongs to a configured set of ranges. Parse and the default
 * constructor fill the ranges, and Trusts tests an address against them. Both sides go through
 * ParseAddress, which brings IPv4 and IPv6 to the same 16 bytes, so one bitwise comparison serves
 * both.
 */
#include "plindor/platform/http/trusted_proxies.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace plindor::http {

namespace {

using Bytes = std::array<unsigned char, 16>;

// The 16-byte form of an address, with the prefix length that covers all of it.
std::optional<std::pair<Bytes, int>> ParseAddress(std::string_view text) {
  // inet_pton needs a terminated string, which a view does not promise.
  std::string s(text);
  Bytes b{};
  unsigned char v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    b[10] = b[11] = 0xff;
    std::copy(v4, v4 + 4, b.begin() + 12);
    return std::pair{b, 32};
  }
  if (inet_pton(AF_INET6, s.c_str(), b.data()) == 1) return std::pair{b, 128};
  return std::nullopt;
}

bool InRange(const Bytes& ip, const Bytes& base, int bits) {
  int full = bits / 8, rest = bits % 8;
  if (!std::equal(ip.begin(), ip.begin() + full, base.begin())) return false;
  // Also keeps a full 128-bit match from reading a byte past the end.
  if (rest == 0) return true;
  unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (ip[full] & mask) == (base[full] & mask);
}

}  // namespace

TrustedProxies::TrustedProxies() {
  auto v4 = ParseAddress("127.0.0.0");
  auto v6 = ParseAddress("::1");
  ranges_ = {{v4->first, 96 + 8}, {v6->first, 128}};
}

Result<TrustedProxies> TrustedProxies::Parse(std::string_view list) {
  TrustedProxies out;
  out.ranges_.clear();
  std::size_t i = 0;
  while (i < list.size()) {
    std::size_t end = list.find_first_of(", \t", i);
    if (end == std::string_view::npos) end = list.size();
    std::string_view entry = list.substr(i, end - i);
    i = end + 1;
    if (entry.empty()) continue;
    std::size_t slash = entry.find('/');
    auto addr = ParseAddress(entry.substr(0, slash));
    if (!addr) return Fail("not an address or range: \"" + std::string(entry) + "\"");
    int width = addr->second;
    int bits = width;
    if (slash != std::string_view::npos) {
      std::string_view len = entry.substr(slash + 1);
      auto [p, ec] = std::from_chars(len.data(), len.data() + len.size(), bits);
      // The whole text after the slash must be a number within the family's width: "/", "/8x" and,
      // for IPv4, "/33" fail.
      if (ec != std::errc() || p != len.data() + len.size() || len.empty() || bits < 0 || bits > width)
        return Fail("not an address or range: \"" + std::string(entry) + "\"");
    }
    // An IPv4 length counts from behind the 96 fixed bits: /16 is stored as 112, while an IPv6 /8
    // stays 8.
    out.ranges_.push_back({addr->first, bits + (128 - width)});
  }
  // A list of separators alone also ends here.
  if (out.ranges_.empty()) return TrustedProxies();
  return out;
}

bool TrustedProxies::IsAddress(std::string_view text) { return ParseAddress(text).has_value(); }

bool TrustedProxies::Trusts(std::string_view ip) const {
  auto addr = ParseAddress(ip);
  if (!addr) return false;
  for (const Range& r : ranges_)
    if (InRange(addr->first, r.base, r.bits)) return true;
  return false;
}

}  // namespace plindor::http
