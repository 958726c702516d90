// The menu of the caller's role and its handler. Stateless; any request thread.
#pragma once

#include "plindor/forms/core_answers.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/http/context.hpp"

#include <vector>

namespace plindor::api {

// The menu tree with the caller's token in entry names, cut down to the pages of the caller's
// role ("admin_role_id", set by the permission check); role 1 sees everything.
Result<std::vector<forms::Menu>> GetRoleMenuList(const http::Context& c);

void MenuDynamic(http::Context& c);  // GET /api/menu/dynamic

}  // namespace plindor::api
