// Answer types of the player and log views. Plain values, owned by one task.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"

#include <cstdint>
#include <string>

namespace plindor::forms {

// One chat message of the message list, with the names of its channel and server.
struct ChatMsgListRet {
  std::int64_t ID = 0;
  std::int64_t PlayerID = 0;
  std::string NickName;
  std::int32_t HeadID = 0;
  std::int32_t FrameID = 0;
  std::string HeadImg;
  std::int64_t CreateTime = 0;
  std::int32_t ChatChannel = 0;
  std::string ChannelName;
  std::string ChatID;
  std::string Content;
  std::int32_t SeverID = 0;
  std::string ServerName;
  PLINDOR_FIELDS(ChatMsgListRet, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(PlayerID, "player_id"),
                 PLINDOR_KEY(NickName, "nick_name"), PLINDOR_KEY(HeadID, "head_id"), PLINDOR_KEY(FrameID, "frame_id"),
                 PLINDOR_KEY(HeadImg, "head_img"), PLINDOR_KEY(CreateTime, "create_time"),
                 PLINDOR_KEY(ChatChannel, "chat_channel"), PLINDOR_KEY(ChannelName, "channel_name"),
                 PLINDOR_KEY(ChatID, "chat_id"), PLINDOR_KEY(Content, "content"), PLINDOR_KEY(SeverID, "sever_id"),
                 PLINDOR_KEY(ServerName, "server_name"))
};
PLINDOR_JSON(ChatMsgListRet)

}  // namespace plindor::forms
