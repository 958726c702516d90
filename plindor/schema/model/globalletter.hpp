// globalletter: letters to every player up to a player id, as the game keeps them; part of the
// schema only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Globalletter, "globalletter",
  ((ID,          std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Type,        std::int32_t, "column:type;type:int(11)"))
  ((MaxPlayerID, std::int32_t, "column:maxPlayerId;type:int(11)"))
  ((Title,       std::string,  "column:title;type:varchar(255)"))
  ((Content,     std::string,  "column:content;type:varchar(1024)"))
  ((Extra,       std::string,  "column:extra;type:text"))
  ((ExtraInfo,   std::string,  "column:extraInfo;type:text"))
  ((CreateTime,  orm::Time,    "column:create_time;type:datetime"))
  ((ExpireTime,  orm::Time,    "column:expireTime;type:datetime")));

}  // namespace plindor::model
