// The players of the console's channel filter, for the player and channel dashboards.
// Stateless; the one instance `PlayerChannel` is shared by every task.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/context.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace plindor::service {

class sPlayerChannel {
 public:
  // Every matching player id, duplicates kept; a failed query is the error.
  Result<std::vector<std::int64_t>> PlayerIds(const orm::Context& ctx, std::string_view channel) const;
};

extern const sPlayerChannel PlayerChannel;

}  // namespace plindor::service
