// Builds the back end's HTTP engine: the engine middleware, the two redirects to the console, the
// console's static folders, "/ws", the API groups of the route table with their checks, and last
// the check that every POST route has an operation name (a missing one ends start-up). Called
// once, before serving; the engine is not changed afterwards.
#pragma once

#include "plindor/platform/http/engine.hpp"

#include <memory>

namespace plindor::server {

std::unique_ptr<http::Engine> NewEngine(http::EngineOptions options = {});

}  // namespace plindor::server
