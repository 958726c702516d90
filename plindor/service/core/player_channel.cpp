/*
 * Turns the channel text into a filter, applies it to the channel column and collects the player
 * ids of the matching rows under the caller's context. A filter that can't be built ends the call
 * before this query runs.
 */
#include "plindor/service/core/player_channel.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/player_channel.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"

namespace plindor::service {

const sPlayerChannel PlayerChannel;

Result<std::vector<std::int64_t>> sPlayerChannel::PlayerIds(const orm::Context& ctx, std::string_view channel) const {
  auto t = query::Use(orm::DB(config::DB()).WithContext(ctx)).PlayerChannel();
  auto filter = Channel.Filter(channel);
  if (!filter) return std::unexpected(filter.error());
  std::vector<std::int64_t> ids;
  if (auto r = filter->Apply(t, t.ChannelID).Pluck(t.Playerid, ids); !r) {
    log::Warn("service.PlayerIds err:{}", r.error().message);
    return std::unexpected(r.error());
  }
  return ids;
}

}  // namespace plindor::service
