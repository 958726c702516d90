/*
 * Supplies the PLINDOR_JSON_IMPL side of the answer types marked with PLINDOR_JSON;
 * BasicReportRespData, which only carries a page, has none.
 */
#include "plindor/forms/dash_answers.hpp"

#include "plindor/platform/bind/define.hpp"

namespace plindor::forms {

PLINDOR_JSON_IMPL(BasicInfoItem)
PLINDOR_JSON_IMPL(BasicRespData)
PLINDOR_JSON_IMPL(BasicReportItem)
PLINDOR_JSON_IMPL(HeroLevelDistributedItem)
PLINDOR_JSON_IMPL(HeroLevelDistributedRespData)
PLINDOR_JSON_IMPL(LoginEventData)
PLINDOR_JSON_IMPL(UserChapterItem)
PLINDOR_JSON_IMPL(ConditionItem)

}  // namespace plindor::forms
