// Player accounts: the account view of one player (the login account's columns without the
// credentials, plus the single-server ban). No state of its own; safe from any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"
#include "plindor/utility/serializer.hpp"

#include <cstdint>

namespace plindor::service {

struct sUserAccount {
  utility::Response Get(const http::Context* ctx, std::int64_t player_id) const;
};

inline constexpr sUserAccount UserAccount{};

}  // namespace plindor::service
