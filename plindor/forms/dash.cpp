/*
 * Holds the out-of-line half of the dashboard forms: a PLINDOR_FORM_IMPL for each PLINDOR_FORM in
 * the header, and the one hand-written Check.
 */
#include "plindor/forms/dash.hpp"

#include "plindor/platform/bind/define.hpp"

namespace plindor::forms {

PLINDOR_FORM_IMPL(AdvDetailsReq)
PLINDOR_FORM_IMPL(QueryAdvEchartsReq)
PLINDOR_FORM_IMPL(AdvReportReq)
PLINDOR_FORM_IMPL(AdvSummReq)
PLINDOR_FORM_IMPL(AdvUserDetailsReq)
PLINDOR_FORM_IMPL(BasicReportReq)
PLINDOR_FORM_IMPL(QueryBasicRetentionReq)
PLINDOR_FORM_IMPL(ConditionReportReq)
PLINDOR_FORM_IMPL(DieDataReq)
PLINDOR_FORM_IMPL(FirstAdvReq)
PLINDOR_FORM_IMPL(GoodsReportReq)
PLINDOR_FORM_IMPL(GradeDistributionReq)
PLINDOR_FORM_IMPL(HeroLevelDistributedReq)
PLINDOR_FORM_IMPL(LoginlogReq)
PLINDOR_FORM_IMPL(UserChapterLogReq)

std::optional<bind::BindError> AdvUserDetailsReq::Check() {
  // The limits are looked up by this text, not by the type, so renaming the form leaves it behind.
  return CheckRange(RangeRowOf("AdvUserDetailsReq"), EventAt);
}

}  // namespace plindor::forms
