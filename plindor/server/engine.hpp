// Builds the back end's HTTP engine: the engine middleware, the two redirects to the console, the
// console's static folders, "/ws", the API groups of the route table with their checks, and last
// the check that every POST route has an operation name (a missing one ends start-up). Called
// once, before serving; the engine is not changed afterwards.
#pragma once

#include "plindor/platform/http/engine.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plindor::server {

std::unique_ptr<http::Engine> NewEngine(http::EngineOptions options = {});

// What a test executable changes in the engines built after this call: a handler put in place of
// a route's own (by full path; an empty handler keeps the route's), and routes added to the
// operation-name check. Nothing in the served binary sets them. Set before serving, on one thread.
struct EngineSeams {
  std::function<http::Handler(const std::string& path)> replace;
  std::vector<http::RouteInfo> extra_routes;
};
void SetEngineSeams(EngineSeams seams);

}  // namespace plindor::server
