// chat_msg_log: one row per message of the game's chat channels, written by the game. Record
// type; a plain value. The server column is spelled sever_id.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ChatMsgLog, "chat_msg_log",
  ((ID,          std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((PlayerID,    std::int64_t, "column:player_id;type:bigint(20);comment:玩家id"))
  ((NickName,    std::string,  "column:nick_name;type:varchar(255);comment:玩家昵称"))
  ((HeadID,      std::int32_t, "column:head_id;type:int(11);comment:头像 -1 代表使用 AvatarURL 微信授权头像"))
  ((FrameID,     std::int32_t, "column:frame_id;type:int(11);comment:头像框id"))
  ((HeadImg,     std::string,  "column:head_img;type:varchar(1024);comment:头像"))
  ((CreateTime,  std::int64_t, "column:create_time;type:bigint(20);comment:产生时间(毫秒)"))
  ((ChatChannel, std::int32_t, "column:chat_channel;type:int(11);comment:频道类型"))
  ((ChatID,      std::string,  "column:chat_id;type:varchar(64);comment:聊天Id"))
  ((Content,     std::string,  "column:content;type:text;comment:聊天内容 [emoji:表情Id]"))
  ((SeverID,     std::int32_t, "column:sever_id;type:int(11);comment:服务器Id"))
  ((ShowType,    std::int32_t, "column:show_type;type:int(11)"))
  ((IntParam,    std::string,  "column:int_param;type:varchar(1024)"))
  ((StrParam,    std::string,  "column:str_param;type:text")));

}  // namespace plindor::model
