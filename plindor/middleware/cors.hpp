// Cross-origin headers on every answer; a preflight (OPTIONS) request is answered 204 at once and
// goes no further. Stateless; runs on the request's own thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::middleware {

void Cors(http::Context& c);

}  // namespace plindor::middleware
