#include "plindor/config/connections.hpp"

namespace plindor::config {

void CreateCache() {}

}  // namespace plindor::config
