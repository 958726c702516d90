// The channel filter of the lists and reports: a selector value turned into the condition on a
// row's channel id. The empty value filters nothing, the group keys "1", "2" and "3" select the
// ids of their group (bound one placeholder per id), any other value is one channel id. Values
// built per request; not for sharing between tasks.
#pragma once

#include "plindor/platform/orm/column.hpp"
#include "plindor/platform/orm/typed.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::service {

struct ChannelFilter {
  enum class Kind { None, Group, One };
  Kind kind = Kind::None;
  std::vector<std::string> ids;  // Group: the group's ids (none matches no row); One: the id

  // The condition on `column`; nothing for Kind::None.
  std::optional<orm::Cond> On(const orm::Field& column) const;

  // How the player form is read: Gathered collects the channel's players once; PerRow looks up
  // each row's player by player_channel.playerid, for reads that keep few rows by their other
  // conditions while the channel has many players. The rows matched are the same.
  enum class Players { Gathered, PerRow };

  // The player form: `player_column` IN the players whose player_channel row carries a
  // matching channel id; nothing for Kind::None.
  std::optional<orm::Cond> OnPlayers(const orm::Field& player_column, Players how = Players::Gathered) const;

  // The statement with the condition added, for typed statements and plain ones alike.
  template <orm::Record R>
  orm::Do<R> Apply(const orm::Do<R>& statement, const orm::Field& column) const {
    auto cond = On(column);
    return cond ? statement.Where(*cond) : statement;
  }
  orm::DB Apply(const orm::DB& statement, const orm::Field& column) const {
    auto cond = On(column);
    return cond ? statement.Where(std::vector<orm::Cond>{*cond}) : statement;
  }

  // The ids joined by ",", for display and logs only: never part of SQL text.
  std::string Joined() const;
};

// "1", "2" and "3": the group keys of the selector.
bool IsChannelGroup(std::string_view value);

}  // namespace plindor::service
