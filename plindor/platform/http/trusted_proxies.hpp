// The front proxies whose forwarded client addresses the server believes: a list of addresses
// and ranges, by default the loopback ones (a proxy on this host). Immutable once built; safe to
// share between threads.
#pragma once

#include "plindor/platform/error.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::http {

class TrustedProxies {
 public:
  // 127.0.0.0/8 and ::1.
  TrustedProxies();
  // Addresses and CIDR ranges separated by commas or blanks ("10.0.0.5, 10.1.0.0/16, fd00::/8");
  // an empty list gives the loopback default. An entry that is neither fails with its text.
  static Result<TrustedProxies> Parse(std::string_view list);

  // False for anything that is not an IPv4 or IPv6 address. An IPv4-mapped IPv6 address counts
  // as its IPv4 address.
  bool Trusts(std::string_view ip) const;
  static bool IsAddress(std::string_view text);

 private:
  struct Range {
    std::array<unsigned char, 16> base;  // IPv4 as ::ffff:a.b.c.d
    int bits;
  };
  std::vector<Range> ranges_;
};

}  // namespace plindor::http
