// The HTTP server task: builds the route table and serves it on the given listen address
// (":8080", "127.0.0.1:8080"; empty means every interface, port 80). Logs the address once the
// port is bound, then blocks while serving; an address that can't be listened on (naming
// ADMIN_SERVER_PORT) or a serving failure ends the process with its start-up message.
#pragma once

#include <string>

namespace plindor::server {

void ServeHttp(const std::string& address);

}  // namespace plindor::server
