// Handlers of the level output report and the duel, idiom, expedition and antiques daily
// reports. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void LevelOutputLog(http::Context& c);     // GET /api/dash/levelOutputLog
void DashboardDuelLog(http::Context& c);   // GET /api/dash/duelInfo
void DashboardIdiomLog(http::Context& c);  // GET /api/dash/idiomInfo
void DashboardExpeditionLog(http::Context& c);    // GET /api/dash/expeditionInfo
void DashboardExpeditionFloor(http::Context& c);  // GET /api/dash/expeditionFloor
void DashboardGudongLog(http::Context& c);        // GET /api/dash/gudongInfo

}  // namespace plindor::api
