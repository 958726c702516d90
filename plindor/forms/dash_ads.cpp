/*
 * Supplies the PLINDOR_JSON_IMPL counterpart for each answer type the header marks with
 * PLINDOR_JSON; the ReportPage template has none.
 */
#include "plindor/forms/dash_ads.hpp"

#include "plindor/platform/bind/define.hpp"

namespace plindor::forms {

PLINDOR_JSON_IMPL(ConditionReportItem)
PLINDOR_JSON_IMPL(GoodsReportItem)
PLINDOR_JSON_IMPL(AdvReportItem)
PLINDOR_JSON_IMPL(AdvUserReportItem)
PLINDOR_JSON_IMPL(FirstAdvItem)
PLINDOR_JSON_IMPL(AdvSummItem)
PLINDOR_JSON_IMPL(AdvEchartsInfo)
PLINDOR_JSON_IMPL(AdvEchartsData)

}  // namespace plindor::forms
