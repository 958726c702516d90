// Handlers of the gem reports. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void GemLog(http::Context& c);    // GET /api/gem/gemLog
void PartStat(http::Context& c);  // GET /api/gem/partStat
void GemStat(http::Context& c);   // GET /api/gem/stat

}  // namespace plindor::api
