// The back end's route table: every API route in registration order, in its group, each group
// with the checks its requests pass, plus the middleware slots the engine and the groups use.
// A route whose handler is not built yet is listed without one and answers 404 until it is bound.
// Constant data built on first use; read from any thread.
#pragma once

#include "plindor/platform/http/context.hpp"
#include "plindor/platform/http/router.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace plindor::server {

enum class Checks {
  None,      // no check
  ApiToken,  // the shared machine token in the "token" header
  Login,     // the login token, then the permission check
};

struct Route {
  std::string_view method;
  std::string_view path;     // relative to the group
  std::string_view handler;  // the handler's name, listed also while it is not built
  http::Handler serve;       // empty: not served yet
  // Cheap: a ping, one row by key; never waits behind heavy requests, so it must stay cheap.
  http::Lane lane = http::Lane::kHeavy;
};

struct RouteGroup {
  std::string_view prefix;
  Checks checks;
  std::vector<Route> routes;
};

// An empty slot is skipped; a group whose checks are not all filled serves none of its routes,
// so nothing behind a missing check is reachable.
struct Middleware {
  http::Handler recover, cors;   // engine middleware for every request
  http::Handler logger;          // engine middleware for the API routes and unmatched paths
  http::Handler api_token;       // Checks::ApiToken
  http::Handler token;           // Checks::Login, first
  http::Handler permission;      // Checks::Login, second
  http::Handler websocket;       // GET "/ws": checks its own token, then Context::Upgrade
};

const Middleware& Slots();
const std::vector<RouteGroup>& ApiGroups();

}  // namespace plindor::server
