/*
 * Generates the binding code of the core request forms and holds the rules that go beyond binding.
 * The three list forms hand their creation range to CheckRange, with a row looked up by the form's
 * own name. The other checks return the message of the first broken rule, or nothing when the form
 * passes.
 */
#include "plindor/forms/core.hpp"

#include "plindor/forms/checker.hpp"
#include "plindor/platform/bind/define.hpp"

namespace plindor::forms {

PLINDOR_FORM_IMPL(AdminLogListReq)
PLINDOR_FORM_IMPL(AdminLogViewReq)
PLINDOR_FORM_IMPL(AdminUserResetPasswordReq)
PLINDOR_FORM_IMPL(AdminRoleEditReq)
PLINDOR_FORM_IMPL(AdminRoleListReq)
PLINDOR_FORM_IMPL(AdminUserUpdatePasswordReq)
PLINDOR_FORM_IMPL(AdminUserEditReq)
PLINDOR_FORM_IMPL(AdminUserListReq)
PLINDOR_FORM_IMPL(ChannelStatReq)
PLINDOR_FORM_IMPL(ChannelStatEditReq)
PLINDOR_FORM_IMPL(JsonResource)
PLINDOR_FORM_IMPL(UserLoginReq)

std::optional<bind::BindError> AdminLogListReq::Check() {
  // Unlike the other two list forms, this one also has CheckRange fill `Time`.
  return CheckRange(RangeRowOf("AdminLogListReq"), CreatedAt, {.time = &Time});
}

std::optional<bind::BindError> AdminLogViewReq::Check() {
  if (Id <= 0) return CheckFailed("记录ID不能为空");
  return std::nullopt;
}

std::optional<bind::BindError> AdminRoleListReq::Check() {
  return CheckRange(RangeRowOf("AdminRoleListReq"), CreatedAt);
}

std::optional<bind::BindError> AdminUserUpdatePasswordReq::Check() {
  if (NewPassword.empty()) return CheckFailed("新密码不能为空");
  if (OldPassword.empty()) return CheckFailed("老密码不能为空");
  // Comes last, so two empty passwords are reported as a missing new password, not as equal ones.
  if (NewPassword == OldPassword) return CheckFailed("新老密码不能一样");
  return std::nullopt;
}

std::optional<bind::BindError> AdminUserListReq::Check() {
  return CheckRange(RangeRowOf("AdminUserListReq"), CreatedAt);
}

std::optional<bind::BindError> ChannelStatEditReq::Check() {
  // 0 is also what `Id` holds when the request sends none.
  if (Id == 0) return CheckFailed("渠道主键不能为空");
  return std::nullopt;
}

}  // namespace plindor::forms
