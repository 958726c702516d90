// The key a client address is counted by, for connections, bans, login ranks, rates and shares:
// an IPv4 address as itself, an IPv6 one by its /64, since one subscriber is given a whole /64
// and may take a fresh address in it for every request.
#pragma once

#include <string>
#include <string_view>

namespace plindor::http {

// "2001:db8:1:2::/64" for any address of that /64; an IPv4 address, also one written
// IPv4-mapped, as its dotted form; any other text unchanged.
std::string AddressKey(std::string_view ip);

// A key AddressKey already made, taken as it is: a request's, kept on its context
// (Context::ClientAddressKey), so that the places that count one request don't make it again.
struct KeyedAddress {
  std::string_view key;
};

}  // namespace plindor::http
