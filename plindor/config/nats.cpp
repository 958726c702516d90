#include "plindor/config/connections.hpp"

namespace plindor::config {

void CreateNats() {}

}  // namespace plindor::config
