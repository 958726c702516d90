// Handlers of the customer-service chat logs. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void ChatLogPlayerList(http::Context& c);  // GET /api/gm/chatLog/playerList
void ChatLogInfo(http::Context& c);        // GET /api/gm/chatLog/info

}  // namespace plindor::api
