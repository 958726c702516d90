#include "plindor/api/core/admin_log.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/service/core/admin_log.hpp"
#include "plindor/service/core/user.hpp"
#include "plindor/utility/serializer.hpp"
#include "plindor/utility/token.hpp"

#include <optional>

namespace plindor::api {

namespace {

// Nothing when the caller's account could not be named or read (the request is answered then):
// a role that could not be read would narrow the records to the caller's own.
std::optional<service::LogCaller> LogCallerOf(http::Context& c) {
  auto role = service::User.GetUserRoleId(c);
  if (c.IsAborted()) return std::nullopt;
  if (!role) {
    utility::Render(c, utility::Err(utility::kCodeBadInput, "查询出错 user", role.error()));
    return std::nullopt;
  }
  return service::LogCaller{.role_id = *role, .admin_id = utility::GetUID(c)};
}

}  // namespace

void AdminLogList(http::Context& c) {
  forms::AdminLogListReq form;
  if (!BindChecked(c, form)) return;
  auto caller = LogCallerOf(c);
  if (!caller) return;
  utility::Render(c, service::AdminLog.List(*caller, form));
}

void AdminLogView(http::Context& c) {
  forms::AdminLogViewReq form;
  if (!BindChecked(c, form)) return;
  auto caller = LogCallerOf(c);
  if (!caller) return;
  utility::Render(c, service::AdminLog.View(*caller, form.Id));
}

}  // namespace plindor::api
