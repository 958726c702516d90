// The two NATS clients of the process: `Nats` publishes the operation records, `GmNats` carries
// every GM request. Created once by CreateNats during start-up, before any request task runs,
// then shared without a lock (the clients are thread-safe).
#pragma once

#include "plindor/nats/client.hpp"

namespace plindor::config {

// Both panic with a clear line when used before CreateNats.
nats::NatsClient& Nats();
nats::NatsClient& GmNats();

}  // namespace plindor::config
