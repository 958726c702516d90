// The players of an acquisition channel, from player_channel. Stateless; the one instance
// `PlayerChannel` is shared by every task.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace plindor::service {

class sPlayerChannel {
 public:
  // Every player id when the channel is empty, the players of a group for "1", "2" and "3",
  // else those of the one channel id. A failed read is logged and gives none.
  std::vector<std::int64_t> PlayerIds(std::string_view channel) const;
};

extern const sPlayerChannel PlayerChannel;

}  // namespace plindor::service
