// The player bans the game itself records (player_ban_logs), paged, with the player's current
// attributes and server name. Stateless; the one instance `BanLog` is shared by every task.
#pragma once

#include "plindor/platform/http/context.hpp"
#include "plindor/utility/serializer.hpp"

#include <cstdint>
#include <string>

namespace plindor::service {

struct sBanLog {
  // The account id wins over the open id, which is turned into an account id; a player id only
  // narrows further.
  utility::Response List(const http::Context* ctx, std::int64_t page, std::int64_t page_size, std::int64_t player_id,
                         const std::string& open_id, std::int64_t acc_id) const;
};

inline constexpr sBanLog BanLog{};

}  // namespace plindor::service
