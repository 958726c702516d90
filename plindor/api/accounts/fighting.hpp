// Handlers of the battle logs: the event list, one event's payload and the one-day export.
// Per request.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void FightingList(http::Context& c);    // GET /api/dash/fightingList
void FightingExtra(http::Context& c);   // GET /api/dash/fightingExtra
void FightingExport(http::Context& c);  // GET /api/dash/fightingExport

}  // namespace plindor::api
