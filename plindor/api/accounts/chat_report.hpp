// Handlers of the chat reports, the chat context and message list, and the chat log download.
// Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void ChatReportList(http::Context& c);   // GET /api/chat/reportList
void ChatLogList(http::Context& c);      // GET /api/chat/logList
void DownloadChatLog(http::Context& c);  // GET /api/chat/download
void ChatMsgList(http::Context& c);      // GET /api/chat/msgList

}  // namespace plindor::api
