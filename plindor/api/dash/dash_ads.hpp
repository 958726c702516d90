// Handlers of the condition, goods and advertising dashboards: the condition report and its
// dictionary, the goods report, the advertising chart, position report, first-ad funnel,
// summary with its workbook, and the advertising details. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void DashboardEventReport(http::Context& c);     // GET /api/dash/conditionReport
void DashboadDict(http::Context& c);             // GET /api/dash/dict
void DashboardGoodsReport(http::Context& c);     // GET /api/dash/goodsReport
void DashboardAdvEcharts(http::Context& c);      // GET /api/dash/advEcharts
void DashboardAdvReport(http::Context& c);       // GET /api/dash/advReport
void DashboardFirstAdv(http::Context& c);        // GET /api/dash/firstAdv
void DashboardFirstAdvStat(http::Context& c);    // GET /api/dash/firstAdvStat
void DashboardAdvSumm(http::Context& c);         // GET /api/dash/advSumm
void DashboardAdvDetails(http::Context& c);      // GET /api/dash/advDetails
void DashboardAdvUserDetails(http::Context& c);  // GET /api/dash/advUserDetails

}  // namespace plindor::api
