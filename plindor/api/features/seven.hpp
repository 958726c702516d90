// Handlers of the seven-day event reports. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void DashboardSevenBasic(http::Context& c);  // GET /api/dash/sevenBasic
void DashboardSevenTask(http::Context& c);   // GET /api/dash/sevenTask
void DashboardSevenAward(http::Context& c);  // GET /api/dash/sevenAward

}  // namespace plindor::api
