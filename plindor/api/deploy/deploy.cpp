/*
 * Passes deployment requests to the deploy service and renders the response it returns. Most
 * handlers bind and check the form in one step and hand over its fields, and those that start,
 * stop or edit a deployment also pass on who is asking. The completion callback takes a path of
 * its own, because it is logged between binding and checking.
 */
#include "plindor/api/deploy/deploy.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/forms/deploy.hpp"
#include "plindor/middleware/permission.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/service/deploy/deploy.hpp"
#include "plindor/utility/token.hpp"

namespace plindor::api {

namespace {

// A request without claims yields user id 0 rather than an error, so the service must expect 0 as
// a caller.
service::DeployCaller DeployCallerOf(const http::Context& c) {
  const auto* claims = utility::CurrentUser(c);
  return {orm::Context(), claims ? claims->ID : 0};
}

}  // namespace

void DeployTask(http::Context& c) {
  forms::DeployTaskReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Deploy.Task(DeployCallerOf(c), form.Id, form.Version, form.Type, form.Ids, form.DeployServ));
}

void DeployStop(http::Context& c) {
  forms::DeployStopReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Deploy.Stop(DeployCallerOf(c), form.Id, form.Type, form.Ids, form.StopType));
}

void DeployNotify(http::Context& c) {
  forms::DeployNotifyReq form;
  // Bind and Check are called separately, not through BindChecked, so that a callback is logged
  // once it has bound, even if Check then turns it down. One that does not bind leaves no line
  // here.
  if (auto e = forms::Bind(c, form)) {
    utility::Render(c, ErrorResponse(*e));
    return;
  }
  // The doubled braces are format escapes and print as single ones, as in req:{Code:0 Msg:ok ...}.
  log::Warn("api.DeployNotify req:{{Code:{} Msg:{} TraceID:{} LogFile:{}}}", form.Code, form.Msg, form.TraceID,
            form.LogFile);
  if (auto e = form.Check()) {
    utility::Render(c, ErrorResponse(*e));
    return;
  }
  utility::Render(c, service::Deploy.Notify(orm::Context(), form.Code, form.Msg, form.TraceID, form.LogFile));
}

void DeployLogView(http::Context& c) {
  forms::DeployLogViewReq form;
  if (!BindChecked(c, form)) return;
  const std::int64_t* role = c.Value<std::int64_t>(middleware::kAdminRoleIdKey);
  // The role id stored with the request goes to the service along with the file name; 0 stands for
  // a request that has none.
  utility::Render(c, service::Deploy.LogView(orm::Context(), form.Id, form.LogFile, role ? *role : 0));
}

void DeployList(http::Context& c) {
  forms::DeployListReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Deploy.List(orm::Context(), form.Page, form.PerPage, form.GroupId, form.ContainerName,
                                          form.Name, form.ServerType, form.RunStatus, form.DeployStatus));
}

void DeployEdit(http::Context& c) {
  forms::DeployEditReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Deploy.Edit(DeployCallerOf(c), form));
}

void DeployDelete(http::Context& c) {
  forms::DeployDeleteReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Deploy.Delete(orm::Context(), form.Id));
}

void DeployLogList(http::Context& c) {
  forms::DeployLogListReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Deploy.LogList(orm::Context(), form.Page, form.PerPage, form.DeployId));
}

}  // namespace plindor::api
