/*
 * Serves the login routing settings by binding a checked form and rendering whatever
 * service::DrainageServer returns, success or failure alike. The reads use the form only as a gate
 * and pass none of its fields on, while the edits hand theirs to the service. Each service call
 * gets its own orm::Context().
 */
#include "plindor/api/deploy/drainage_server.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/forms/deploy.hpp"
#include "plindor/service/deploy/drainage_server.hpp"

namespace plindor::api {

void GetDrainageServer(http::Context& c) {
  forms::GetDrainageServerReq form;
  // A false result ends the handler with nothing rendered here, so the reply to a refused form is
  // left to BindChecked.
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::DrainageServer.Get(orm::Context()));
}

void EditDrainageServer(http::Context& c) {
  forms::EditDrainageServerReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::DrainageServer.Edit(orm::Context(), form.ServerIds));
}

void GetDisplayServer(http::Context& c) {
  forms::GetDisplayServerReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::DrainageServer.GetDisplay(orm::Context()));
}

void EditDisplayServer(http::Context& c) {
  forms::EditDisplayServerReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::DrainageServer.EditDisplay(orm::Context(), form.ServerIds, form.MaxOpendServerId,
                                                         form.MaxDeployServerId));
}

void GetWhiteListServer(http::Context& c) {
  forms::GetWhiteListServerReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::DrainageServer.GetWhiteList(orm::Context()));
}

void EditWhiteListServer(http::Context& c) {
  forms::EditWhiteListServerReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::DrainageServer.EditWhiteList(orm::Context(), form.ServerIds, form.PlayerIds));
}

}  // namespace plindor::api
