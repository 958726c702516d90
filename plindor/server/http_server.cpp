#include "plindor/server/http_server.hpp"

namespace plindor::server {

void ServeHttp(const std::string&) {}

}  // namespace plindor::server
