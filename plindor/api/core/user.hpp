// Handlers of login, logout and the logged-in administrator's view. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void UserLogin(http::Context& c);   // POST /api/user/login
void UserMe(http::Context& c);      // GET /api/user/me
void UserLogout(http::Context& c);  // POST /api/user/logout

}  // namespace plindor::api
