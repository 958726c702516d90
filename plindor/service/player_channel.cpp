/*
 * Resolves a channel choice to player ids: the shared `Channel` filter is applied to the channel
 * id column and the player ids of the remaining rows are plucked.
 */
#include "plindor/service/player_channel.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/player_channel.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/channel.hpp"

namespace plindor::service {

const sPlayerChannel PlayerChannel;

std::vector<std::int64_t> sPlayerChannel::PlayerIds(std::string_view channel) const {
  auto t = query::Use(config::DB()).PlayerChannel();
  std::vector<std::int64_t> ids;
  auto r = Channel.Filter(channel).Apply(orm::Do<model::PlayerChannel>(t), t.ChannelID).Pluck(t.Playerid, ids);
  if (!r) {
    log::Warn("service.PlayerIds err:{}", r.error().message);
    // Callers can't tell this from a channel without players; only the log shows it.
    return {};
  }
  return ids;
}

}  // namespace plindor::service
