// Handlers of the chapter views. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void ChapterOrdinaryList(http::Context& c);  // GET /api/chapter/ordinaryList
void ChapterActivityList(http::Context& c);  // GET /api/chapter/activityList
void ChapterReconnect(http::Context& c);     // GET /api/chapter/reconnect

}  // namespace plindor::api
