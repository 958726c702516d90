#include "plindor/server/start.hpp"

namespace plindor::server {

void Start() {}

}  // namespace plindor::server
