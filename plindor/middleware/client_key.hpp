// Whose turn a heavy request waits for (http::EngineOptions::client_key): the administrator of a
// valid login token the request carries, else its client address (an IPv6 one by its /64). The
// token's signature and times are checked, not just read, so that nobody can take turns under
// names of their own choosing; whether its session was ended (a logout, a password change, a
// disabled account) is not, since that takes a read: such a token still counts as signed in here
// until it expires, and the checks in the request's chain refuse it where the route needs a
// login. Stateless; blocks on nothing; safe on the I/O threads.
#pragma once

#include "plindor/platform/http/engine.hpp"

#include <cstdint>

namespace plindor::middleware {

// The administrator whose valid token the request carries (ended session or not), or 0.
std::int64_t AdministratorOf(const http::Context& c);

http::ClientKey ClientKeyOf(const http::Context& c);

}  // namespace plindor::middleware
