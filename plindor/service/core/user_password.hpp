// Password digests of the administrators: bcrypt through libxcrypt. Digests are made at cost 12;
// checking accepts any bcrypt digest ($2a$, $2b$, $2y$) of any cost. Pure functions; thread-safe.
#pragma once

#include "plindor/platform/error.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace plindor::service {

inline constexpr int kPasswordCost = 12;
// bcrypt reads no more than this many bytes of a password.
inline constexpr std::size_t kMaxPasswordBytes = 72;

// The 60-character digest of a password. A password longer than 72 bytes, or holding a NUL byte,
// is refused rather than cut short.
Result<std::string> MakePasswordDigest(std::string_view password, int cost = kPasswordCost);

// Whether the password matches the digest. A password that no digest could have been made of
// (over 72 bytes, a NUL byte) and a digest that is not bcrypt never match.
bool CheckPasswordDigest(std::string_view password, std::string_view digest);

}  // namespace plindor::service
