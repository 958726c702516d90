// Handlers of the abnormal orders of one game server and their reissue. Stateless; any request
// thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void AbnormalOrderList(http::Context& c);     // GET /api/gm/abnormalOrderList
void AbnormalOrderReissue(http::Context& c);  // POST /api/gm/abnormalOrderReissue

}  // namespace plindor::api
