/*
 * Supplies the JSON code that the header declares with PLINDOR_JSON for the dashboard answers,
 * covering the chart series, the table rows and the wrappers that join them. A type added to the
 * header needs its line here too.
 */
#include "plindor/forms/feature_answers.hpp"

#include "plindor/platform/bind/define.hpp"

namespace plindor::forms {

PLINDOR_JSON_IMPL(LevelOutputReportInfo)
PLINDOR_JSON_IMPL(LevelOutputLogItem)
PLINDOR_JSON_IMPL(LevelOutputInfo)
PLINDOR_JSON_IMPL(DuelReportInfo)
PLINDOR_JSON_IMPL(DuelLogItem)
PLINDOR_JSON_IMPL(DuelInfo)
PLINDOR_JSON_IMPL(IdiomReportInfo)
PLINDOR_JSON_IMPL(IdiomLogItem)
PLINDOR_JSON_IMPL(IdiomInfo)
PLINDOR_JSON_IMPL(ExpeditionReportInfo)
PLINDOR_JSON_IMPL(ExpeditionLogItem)
PLINDOR_JSON_IMPL(ExpeditionInfo)
PLINDOR_JSON_IMPL(GrandmasterWaves)
PLINDOR_JSON_IMPL(GrandmasterSeconds)
PLINDOR_JSON_IMPL(GrandmasterMatch)
PLINDOR_JSON_IMPL(GrandmasterDan)
PLINDOR_JSON_IMPL(LimitGiftListItem)
PLINDOR_JSON_IMPL(GudongReportInfo)
PLINDOR_JSON_IMPL(GudongLogItem)
PLINDOR_JSON_IMPL(GudongInfo)

}  // namespace plindor::forms
