// Handlers of the role list and editor and of the role editor's option lists. Stateless; any
// request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void AdminRoleList(http::Context& c);        // GET /api/admin/roleList
void AdminRoleAuthOption(http::Context& c);  // GET /api/admin/roleAuthOption
void AdminRolePageOption(http::Context& c);  // GET /api/admin/rolePageOption
void AdminRoleEdit(http::Context& c);        // POST /api/admin/roleEdit
void AdminRoleOption(http::Context& c);      // GET /api/admin/roleOption

}  // namespace plindor::api
