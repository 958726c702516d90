#include "plindor/config/connections.hpp"

namespace plindor::config {

void CreateObjectStore() {}

}  // namespace plindor::config
