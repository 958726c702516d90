// player_channel: the acquisition channel of each player ("0": no advertising channel); a player
// may have several rows. Filled from outside. channel_player gives a channel's players from the
// index alone. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerChannel, "player_channel",
  ((ID,        std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Playerid,  std::int64_t,  "column:playerid;type:bigint(20);not null;index:playerid,priority:1;"
                              "index:channel_player,priority:2"))
  ((ChannelID, std::string,   "column:channel_id;type:varchar(128);default:0;index:channel_id,priority:1;"
                              "index:channel_player,priority:1")));

}  // namespace plindor::model
