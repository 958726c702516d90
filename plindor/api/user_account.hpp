// Handlers of the player accounts. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void UserAccountGet(http::Context& c);  // GET /api/userAccount/get

}  // namespace plindor::api
