// Whose turn a heavy request waits for (http::EngineOptions::client_key): the administrator of a
// valid login token the request carries, else its client address. The token is checked, not just
// read, so that nobody can take turns under names of their own choosing. Stateless; blocks on
// nothing; safe on the I/O threads.
#pragma once

#include "plindor/platform/http/engine.hpp"

#include <cstdint>

namespace plindor::middleware {

// The administrator whose valid token the request carries, or 0.
std::int64_t AdministratorOf(const http::Context& c);

http::ClientKey ClientKeyOf(const http::Context& c);

}  // namespace plindor::middleware
