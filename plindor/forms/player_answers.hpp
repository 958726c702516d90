// Answer types of the player and log views. Plain values, owned by one task.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"

#include <cstdint>
#include <string>

namespace plindor::forms {

// One battle event of the battle list: the row's columns, keyed by their names, with the server
// before the player (the tables keep the player first).
struct FightingRow {
  std::uint64_t ID = 0;
  std::int32_t ServerID = 0;
  std::uint64_t UserID = 0;
  std::uint32_t EventID = 0;
  std::uint32_t ChapterID = 0;
  std::int32_t RoomID = 0;
  std::uint32_t UserCreatedAt = 0;
  std::uint32_t EventAt = 0;
  std::string Extra;
  std::string Token;
  std::int32_t Difficulty = 0;
  std::uint64_t EventAtNs = 0;
  PLINDOR_FIELDS(FightingRow, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(ServerID, "server_id"),
                 PLINDOR_KEY(UserID, "user_id"), PLINDOR_KEY(EventID, "event_id"),
                 PLINDOR_KEY(ChapterID, "chapter_id"), PLINDOR_KEY(RoomID, "room_id"),
                 PLINDOR_KEY(UserCreatedAt, "user_created_at"), PLINDOR_KEY(EventAt, "event_at"),
                 PLINDOR_KEY(Extra, "extra"), PLINDOR_KEY(Token, "token"), PLINDOR_KEY(Difficulty, "difficulty"),
                 PLINDOR_KEY(EventAtNs, "event_at_ns"))
};
PLINDOR_JSON(FightingRow)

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
