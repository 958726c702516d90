// Process entry of the back end: configuration, connections, tasks, HTTP server, then the wait
// for SIGINT/SIGTERM and the shutdown saves.
#pragma once

namespace plindor::server {

// Returns only after a shutdown signal has been handled.
void Start();

}  // namespace plindor::server
