// player_letter: letters to one player with their view and draw states; part of the schema
// only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(PlayerLetter, "player_letter",
  ((ID,          std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((PlayerID,    std::int64_t, "column:playerId;type:bigint(20);index:IDX_player_letter_playerId,priority:1"))
  ((Type,        std::int32_t, "column:type;type:int(11)"))
  ((ViewState,   std::int32_t, "column:viewState;type:int(11)"))
  ((DrawState,   std::int32_t, "column:drawState;type:int(11)"))
  ((Title,       std::string,  "column:title;type:varchar(255)"))
  ((Content,     std::string,  "column:content;type:varchar(1024)"))
  ((Extra,       std::string,  "column:extra;type:text"))
  ((ExtraInfo,   std::string,  "column:extraInfo;type:text"))
  ((DisplayTime, orm::Time,    "column:displayTime;type:datetime"))
  ((CreateTime,  orm::Time,    "column:create_time;type:datetime"))
  ((ExpireTime,  orm::Time,    "column:expireTime;type:datetime")));

}  // namespace plindor::model
