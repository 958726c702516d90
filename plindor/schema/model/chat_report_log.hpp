// chat_report_log: one row per player's report of an offending chat message (the reporter, then
// the reported message and its sender). Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Stores one chat report as a self-contained snapshot: the reporter's columns come first, and the
// Clan-prefixed columns then copy the message, its sender, server and channel, so a report reads
// without a join to the chat log. Both times are in milliseconds, ClanTime for the offence and
// CreateTime for the upload. Player names, content and league code may be null. Only the primary
// key is indexed, and nothing is unique, so one message can have several reports.
PLINDOR_TABLE(ChatReportLog, "chat_report_log",
  ((ID,              std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((PlayerID,        std::int64_t, "column:player_id;type:bigint(20);not null;comment:举报者id"))
  ((PlayerName,      std::string,  "column:player_name;type:varchar(255);comment:举报者昵称"))
  ((ServerID,        std::int32_t, "column:server_id;type:int(11);not null;comment:举报者服务器id"))
  ((ClanChatID,      std::string,  "column:clan_chat_id;type:varchar(64);not null;comment:违规的消息id"))
  ((ClanPlayerID,    std::int64_t, "column:clan_player_id;type:bigint(20);not null;comment:违规者id"))
  ((ClanPlayerName,  std::string,  "column:clan_player_name;type:varchar(255);comment:违规者昵称"))
  ((ClanServerID,    std::int32_t, "column:clan_server_id;type:int(11);not null;comment:违规者服务器id"))
  ((ClanContent,     std::string,  "column:clan_content;type:text;comment:违规消息内容"))
  ((ClanChatChannel, std::int32_t, "column:clan_chat_channel;type:int(11);not null;comment:频道类型"))
  ((LeagueCode,      std::string,  "column:league_code;type:varchar(255);comment:联盟code"))
  ((ClanTime,        std::int64_t, "column:clan_time;type:bigint(20);not null;comment:违规时间(毫秒)"))
  ((CreateTime,      std::int64_t, "column:create_time;type:bigint(20);not null;comment:上传时间(毫秒)")));

}  // namespace plindor::model
