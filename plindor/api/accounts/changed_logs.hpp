// Handlers of the change-log list, the consumption statistics, the spending and item rankings and
// the statistics export that has no content yet. Per request.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void ChangedLogsList(http::Context& c);        // GET /api/changedLogs/list
void ConsumptionStatistics(http::Context& c);  // GET /api/changedLogs/statistics
void DiamondRanking(http::Context& c);         // GET /api/ranking/diamondRanking
void ItemRanking(http::Context& c);            // GET /api/ranking/itemRanking
void StatisticsExport(http::Context& c);       // GET /api/dash/export/statistics

}  // namespace plindor::api
