#include "plindor/config/connections.hpp"

namespace plindor::config {

void CreateElastic() {}

}  // namespace plindor::config
