#include "plindor/api/core/admin_log.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/service/core/admin_log.hpp"
#include "plindor/service/core/user.hpp"
#include "plindor/utility/token.hpp"

#include <optional>

namespace plindor::api {

namespace {

// Nothing when the caller's account could not be named (the request is answered then).
std::optional<service::LogCaller> LogCallerOf(http::Context& c) {
  std::int64_t role = service::User.GetUserRoleId(c);
  if (c.IsAborted()) return std::nullopt;
  return service::LogCaller{.role_id = role, .admin_id = utility::GetUID(c)};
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
