// Handler of the partner route that hands out merchandise redeem codes. Stateless; any request
// thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void PeripheralsReceiveCdk(http::Context& c);  // POST /api/peripherals/receiveCdk, shared token

}  // namespace plindor::api
