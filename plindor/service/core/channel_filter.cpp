/*
 * Turns a channel filter into SQL conditions, either directly on a channel column or on a player
 * column through a subquery over the player-channel table. OnPlayers builds its inner condition
 * with On, so both forms choose channel ids by the same rule.
 */
#include "plindor/service/core/channel_filter.hpp"

#include "plindor/config/db.hpp"
#include "plindor/schema/model/player_channel.hpp"
#include "plindor/schema/query/query.hpp"

namespace plindor::service {

bool IsChannelGroup(std::string_view value) { return value == "1" || value == "2" || value == "3"; }

std::optional<orm::Cond> ChannelFilter::On(const orm::Field& column) const {
  orm::StringColumn<orm::Field> c(&column.meta(), column.QualifierName());
  switch (kind) {
    case Kind::None: return std::nullopt;
    case Kind::Group: return c.In(ids);
    // A One without an id compares with the empty string, as front() of an empty vector is
    // undefined.
    case Kind::One: return c.Eq(ids.empty() ? std::string() : ids.front());
  }
  return std::nullopt;
}

std::optional<orm::Cond> ChannelFilter::OnPlayers(const orm::Field& player_column, Players how) const {
  if (kind == Kind::None) return std::nullopt;
  auto pc = query::Use(config::DB()).PlayerChannel();
  // Has a value whenever it is dereferenced below: None has already returned, and On gives a
  // condition for Group and One.
  auto channel = On(pc.ChannelID);
  orm::Int64Column players(&player_column.meta(), player_column.QualifierName());
  orm::Do<model::PlayerChannel> matching = pc.Select(pc.Playerid).Where(*channel);
  // Tied to the outer row, the subquery can't be gathered once and is probed per row instead.
  if (how == Players::PerRow) matching = matching.Where(orm::Cond(pc.Playerid.Sql() + " = " + player_column.Sql(), {}));
  return players.In(orm::SubQuery(matching));
}

std::string ChannelFilter::Joined() const {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

}  // namespace plindor::service
