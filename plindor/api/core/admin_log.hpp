// Handlers of the operation-record views: the list and one record. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void AdminLogList(http::Context& c);  // GET /api/admin/logList
void AdminLogView(http::Context& c);  // GET /api/admin/logView

}  // namespace plindor::api
