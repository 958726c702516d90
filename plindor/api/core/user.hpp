// Handlers of login, logout and the logged-in administrator's view. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void UserLogin(http::Context& c);   // POST /api/user/login
// The login route's lane: each login waits in the ranked queue of the password checks, holding
// no worker, and its chain runs on a password thread.
void LoginLane(http::Context& c, std::function<void()> run, std::function<void()> refuse);
void UserMe(http::Context& c);      // GET /api/user/me
void UserLogout(http::Context& c);  // POST /api/user/logout

}  // namespace plindor::api
