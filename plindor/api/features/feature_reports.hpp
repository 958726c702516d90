// Handlers of the treasure chest, disconnect and boss days. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void GetTreasureChestList(http::Context& c);     // GET /api/treasure_chest/list
void DashboardDisconnectList(http::Context& c);  // GET /api/dash/disconnectList
void DashboardBossLog(http::Context& c);         // GET /api/dash/bossInfo

}  // namespace plindor::api
