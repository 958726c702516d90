// Handlers of the deployments, stops and the deploy scripts' completion callback. Stateless; any
// request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void DeployTask(http::Context& c);    // POST /api/deploy/task
void DeployStop(http::Context& c);    // POST /api/deploy/stop
void DeployNotify(http::Context& c);  // GET /api/deploy/notify, without login

}  // namespace plindor::api
