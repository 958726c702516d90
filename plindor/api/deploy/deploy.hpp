// Handlers of the deploy targets, deployments, stops, the deploy scripts' completion callback and the run view. Stateless; any
// request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void DeployTask(http::Context& c);    // POST /api/deploy/task
void DeployStop(http::Context& c);    // POST /api/deploy/stop
void DeployNotify(http::Context& c);  // GET /api/deploy/notify, without login
void DeployLogView(http::Context& c); // GET /api/deployLog/view
void DeployList(http::Context& c);    // GET /api/deploy/list
void DeployEdit(http::Context& c);    // POST /api/deploy/edit
void DeployDelete(http::Context& c);  // POST /api/deploy/delete
void DeployLogList(http::Context& c); // GET /api/deployLog/list

}  // namespace plindor::api
