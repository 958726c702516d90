// Handlers of the ranked match reports. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void GetGrandmaster(http::Context& c);          // GET /api/grandmaster/get
void SetGrandmasterDanScore(http::Context& c);  // POST /api/grandmaster/setDanScore
void GetGrandmasterList(http::Context& c);      // GET /api/grandmaster/list
void GrandmasterWaves(http::Context& c);        // GET /api/grandmaster/waves
void GrandmasterSeconds(http::Context& c);      // GET /api/grandmaster/seconds
void GrandmasterDan(http::Context& c);          // GET /api/grandmaster/dan
void GrandmasterMatch(http::Context& c);        // GET /api/grandmaster/match

}  // namespace plindor::api
