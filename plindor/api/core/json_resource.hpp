// GET /api/download/json: one design table fetched from the design-table server for the console,
// answered as the table itself (the envelope only on failure). Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void JsonResource(http::Context& c);

}  // namespace plindor::api
