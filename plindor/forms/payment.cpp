/*
 * Registers the payment request forms and checks those that need it. The list checks pass their
 * CreatedAt range and Time through CheckRange, with the range rule looked up by the form's name.
 * Where a form also has CreatedAt2, that is applied first.
 */
#include "plindor/forms/payment.hpp"

#include "plindor/forms/checker.hpp"
#include "plindor/platform/bind/define.hpp"

namespace plindor::forms {

PLINDOR_FORM_IMPL(AbnormalOrderListReq)
PLINDOR_FORM_IMPL(AbnormalOrderReissueReq)
PLINDOR_FORM_IMPL(GetBalanceReq)
PLINDOR_FORM_IMPL(MsdBalanceReq)
PLINDOR_FORM_IMPL(MsdSettleReq)
PLINDOR_FORM_IMPL(OrderListReq)
PLINDOR_FORM_IMPL(OrderSettleListReq)
PLINDOR_FORM_IMPL(OrderDailyStatisticsListReq)
PLINDOR_FORM_IMPL(OrderSevenStatisticsListReq)
PLINDOR_FORM_IMPL(OrderUserStatisticsReq)
PLINDOR_FORM_IMPL(RechargeRankingReq)

std::optional<bind::BindError> AbnormalOrderListReq::Check() {
  // The name is a plain string, so renaming the form means changing it here and wherever the rows
  // are kept.
  if (auto err = CheckRange(RangeRowOf("AbnormalOrderListReq"), CreatedAt, {.time = &Time})) return err;
  if (ServerId <= 0) return CheckFailed("未选择服务器");
  return std::nullopt;
}

std::optional<bind::BindError> AbnormalOrderReissueReq::Check() {
  if (OrderId.empty()) return CheckFailed("订单ID不能为空");
  if (ServerId <= 0) return CheckFailed("服务器ID不能为空");
  return std::nullopt;
}

std::optional<bind::BindError> OrderListReq::Check() {
  // Must come before CheckRange, which would otherwise judge CreatedAt without the text range.
  ApplyTextRange(CreatedAt2, CreatedAt);
  return CheckRange(RangeRowOf("OrderListReq"), CreatedAt, {.time = &Time});
}

// Has no CreatedAt2 step, so only CreatedAt is considered.
std::optional<bind::BindError> OrderSettleListReq::Check() {
  return CheckRange(RangeRowOf("OrderSettleListReq"), CreatedAt, {.time = &Time});
}

std::optional<bind::BindError> OrderDailyStatisticsListReq::Check() {
  ApplyTextRange(CreatedAt2, CreatedAt);
  return CheckRange(RangeRowOf("OrderDailyStatisticsListReq"), CreatedAt, {.time = &Time});
}

std::optional<bind::BindError> OrderSevenStatisticsListReq::Check() {
  ApplyTextRange(CreatedAt2, CreatedAt);
  return CheckRange(RangeRowOf("OrderSevenStatisticsListReq"), CreatedAt, {.time = &Time});
}

std::optional<bind::BindError> RechargeRankingReq::Check() {
  ApplyTextRange(CreatedAt2, CreatedAt);
  if (auto err = CheckRange(RangeRowOf("RechargeRankingReq"), CreatedAt, {.time = &Time})) return err;
  // Overrides whatever page and size were sent: an accepted ranking request asks for the first 100
  // rows. A refused one returns above with both untouched.
  Page = 1;
  PerPage = 100;
  return std::nullopt;
}

}  // namespace plindor::forms
