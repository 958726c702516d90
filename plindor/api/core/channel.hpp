// Handlers of the acquisition channels: the statistics page and the rename. Stateless; any
// request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void ChannelStat(http::Context& c);      // GET /api/channel/stat
void ChannelStatEdit(http::Context& c);  // POST /api/channel/statEdit

}  // namespace plindor::api
