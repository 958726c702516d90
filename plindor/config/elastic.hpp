// The shared Elasticsearch client, absent when ELASTIC_ADDR is unset or the server did not
// answer at start-up. Set once at start-up, never replaced; the client is safe to share.
#pragma once

#include "plindor/config/server_numbers.hpp"
#include "plindor/elastic/client.hpp"

#include <memory>

namespace plindor::config {

// The shared client, or nullptr when there is none.
std::shared_ptr<elastic::Client> Elastic();

// Builds the client from ELASTIC_ADDR, ELASTIC_USERNAME, ELASTIC_PASSWORD and ELASTIC_CA_FILE and
// sends the server-information request. The error is the warning line that start-up logs
// before going on without the client.
Result<std::shared_ptr<elastic::Client>> NewElastic(const EnvLookup& env);

// Makes this the shared client (start-up, and tests).
void InstallElastic(std::shared_ptr<elastic::Client> client);

}  // namespace plindor::config
