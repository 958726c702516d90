// Password digests of the administrators: bcrypt through libxcrypt. Digests are made at cost 12;
// checking accepts any bcrypt digest ($2a$, $2b$, $2y$) of any cost. Requests hash on a pool of
// their own (the *OnPool functions), never on their own thread: a hash costs a processor about a
// quarter of a second. Thread-safe.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/tasks/ranked_pool.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The pool the requests' hashes run on: PasswordThreads of ADMIN_PASSWORD_THREADS, read at its
// first use, and a queue of a few hashes per thread, so that logins can't take all the processors
// the other requests need, and a login waits at most a few hashes' time before it runs or is told
// to come back.
tasks::RankedPool& PasswordHashes();

// The password threads for a setting's value: a whole number from 1 to kMostPasswordThreads; empty,
// half of `processors` (at least one); anything else the same, with a warning.
inline constexpr unsigned kMostPasswordThreads = 256;
unsigned PasswordThreads(std::string_view setting, unsigned processors);

// CheckPasswordDigest on that pool, waiting for it; nullopt when the pool had no room. A lower
// `rank` goes first (a login ranks as LoginFailures::Attempt::Rank says, so guesses queue behind
// operators logging in from where they did before).
std::optional<bool> CheckPasswordOnPool(std::string_view password, std::string_view digest, std::uint64_t rank);
// MakePasswordDigest on the pool at the best rank (the logged-in administrators' changes); nullopt
// when the pool had no room.
std::optional<Result<std::string>> MakeDigestOnPool(std::string_view password);

}  // namespace plindor::service
