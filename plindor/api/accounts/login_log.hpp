// Handlers of the login list, the login ranking and the advertising ranking. Per request.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void LoginList(http::Context& c);     // GET /api/dash/loginList
void LoginRanking(http::Context& c);  // GET /api/ranking/loginRanking
void AdvRanking(http::Context& c);    // GET /api/ranking/advRanking

}  // namespace plindor::api
