// Handlers of the treasure reports. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void GetTreasureList(http::Context& c);      // GET /api/treasure/list
void TreasurePlayerLevel(http::Context& c);  // GET /api/treasure/playerLevel
void TreasureRoleWear(http::Context& c);     // GET /api/treasure/roleWear
void TreasureLevel(http::Context& c);        // GET /api/treasure/level
void TreasureStar(http::Context& c);         // GET /api/treasure/star

}  // namespace plindor::api
