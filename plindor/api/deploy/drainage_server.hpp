// Handlers of the login routing parameters in etcd: drainage servers, displayed servers and the
// login white list. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void GetDrainageServer(http::Context& c);    // GET /api/drainageServer/get
void EditDrainageServer(http::Context& c);   // POST /api/drainageServer/edit
void GetDisplayServer(http::Context& c);     // GET /api/drainageServer/getDisplay
void EditDisplayServer(http::Context& c);    // POST /api/drainageServer/editDisplay
void GetWhiteListServer(http::Context& c);   // GET /api/drainageServer/getWhiteList
void EditWhiteListServer(http::Context& c);  // POST /api/drainageServer/editWhiteList

}  // namespace plindor::api
