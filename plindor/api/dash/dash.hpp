// Handlers of the player and channel dashboards: the live panel, the player counts, the level,
// hero and owned-roles distributions, the daily basic report and the retention series.
// Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void DashboardBasicInfo(http::Context& c);       // GET /api/dash/basicInfo
void Console(http::Context& c);                  // GET /api/dash/console
void GradeDistribution(http::Context& c);        // GET /api/dash/gradeDistribution
void HeroLevelDistribution(http::Context& c);    // GET /api/dash/heroLevelDistribution
void DashboardUserRolesMap(http::Context& c);    // GET /api/dash/usersMap
void DashboardBasicReport(http::Context& c);     // GET /api/dash/basicReport
void DashboardBasicRetention(http::Context& c);  // GET /api/dash/basicRetention

}  // namespace plindor::api
