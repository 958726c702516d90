// Handlers of the player and channel dashboards: the live panel, the player counts, the level,
// hero and owned-roles distributions, the daily basic report, the retention series, the login
// funnel, the chapter and death reports and the condition users.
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
void DashboadLoginLog(http::Context& c);         // GET /api/dash/loginlog
void DashboardChapterPassLog(http::Context& c);  // GET /api/dash/chapterPass
void DashboadUserChaperLog(http::Context& c);    // GET /api/dash/userChapterLog
void GetAllChaptersInfo(http::Context& c);       // GET /api/dash/chapters
void DashboardDieLog(http::Context& c);          // GET /api/dash/dieLog
void DashboadConditionUsers(http::Context& c);   // GET /api/dash/conditionUsers

}  // namespace plindor::api
