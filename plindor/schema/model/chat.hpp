// chat: a player's chat state as the game keeps it (not the chat logs); part of the schema
// only. The game gives no SQL types: 64-bit integers and text, as the fields are. Record type;
// a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Chat, "chat",
  ((ID,         std::int64_t, "column:id;primaryKey;autoIncrement:true"))
  ((Playerid,   std::int64_t, "column:playerid;index:IDX_chat_playerid,priority:1"))
  ((EmojiIds,   std::string,  "column:emojiIds"))
  ((ForbidTime, std::int64_t, "column:forbidTime")));

}  // namespace plindor::model
