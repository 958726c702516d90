/*
 * Claims a redeem code for an open id and turns the claim, or the kind of its failure, into the
 * response envelope. schema::ClaimRedeemCode does the claiming; this code supplies the time and
 * picks the answer.
 */
#include "plindor/service/accounts/peripherals.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/redeem.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <chrono>

namespace plindor::service {

const sPeripherals Peripherals;

utility::Response sPeripherals::ReceiveCdk(const orm::Context&, const std::string& sn,
                                           const std::string& openid) const {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  auto claim = schema::ClaimRedeemCode(config::DB(), sn, openid, now);
  if (claim) return Ok("OK", orm::ToJson(*claim));
  const Error& err = claim.error().error;
  using schema::RedeemFailure;
  switch (claim.error().kind) {
    case RedeemFailure::ReceiptQuery: return utility::Err(utility::kCodeBadInput, "领取记录查询异常", err);
    case RedeemFailure::CodeQuery: return utility::Err(utility::kCodeBadInput, "兑换码查询异常", err);
    case RedeemFailure::CodeGone: return utility::Err(utility::kCodeBadInput, "兑换码不存在或已被删除");
    case RedeemFailure::FreeCodeQuery: return utility::Err(utility::kCodeBadInput, "兑换码查询异常-2", err);
    // The one failure with a code of its own; the others share kCodeBadInput.
    case RedeemFailure::UsedUp: return utility::Err(kCodeRedeemUsedUp, "兑换码已用尽");
    // Leaves the switch for the general message below. Without a default label, a compiler can
    // warn about a kind not listed here.
    case RedeemFailure::Record: break;
  }
  return utility::Err(utility::kCodeBadInput, "兑换码失败，请稍后重试！", err);
}

}  // namespace plindor::service
