#include "plindor/config/connections.hpp"

namespace plindor::config {

void OpenDatabases() {}

}  // namespace plindor::config
