// Handler of the limited gift report. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void LimitGiftList(http::Context& c);  // GET /api/limitgift/list

}  // namespace plindor::api
