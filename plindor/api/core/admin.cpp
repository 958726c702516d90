/*
 * Passes administrator account requests to the User service and renders its answers, after
 * BindChecked has bound and checked the form. The handlers hand over the whole form, so the
 * service decides which fields count.
 */
#include "plindor/api/core/admin.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/service/core/user.hpp"
#include "plindor/utility/token.hpp"

namespace plindor::api {

void AdminUserList(http::Context& c) {
  forms::AdminUserListReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::User.List(form));
}

void AdminUserEdit(http::Context& c) {
  forms::AdminUserEditReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::User.Edit(form));
}

void ResetPassword(http::Context& c) {
  forms::AdminUserResetPasswordReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::User.ResetPassword(form));
}

void UpdatePassword(http::Context& c) {
  forms::AdminUserUpdatePasswordReq form;
  if (!BindChecked(c, form)) return;
  // The account comes from the request's current user, not from the form; ResetPassword passes
  // nothing but its form.
  utility::Render(c, service::User.UpdatePassword(utility::CurrentUser(c), form));
}

}  // namespace plindor::api
