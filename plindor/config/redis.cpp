#include "plindor/config/connections.hpp"

namespace plindor::config {

void OpenRedis() {}

}  // namespace plindor::config
