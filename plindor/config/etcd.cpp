#include "plindor/config/connections.hpp"

namespace plindor::config {

void CreateEtcd() {}

}  // namespace plindor::config
