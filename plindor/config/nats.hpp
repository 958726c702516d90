// The two NATS clients of the process: `Nats` publishes the operation records, `GmNats` carries
// every GM request. Created once by CreateNats during start-up, before any request task runs,
// then shared without a lock (the clients are thread-safe).
#pragma once

#include "plindor/nats/client.hpp"

#include <chrono>
#include <cstdint>

namespace plindor::config {

// How long the records' stream, when start-up makes it, keeps each record's id to store a record
// sent again once: NATS_DUPLICATE_WINDOW in seconds. A record the spool sends again later than
// that after its first sending (NATS away longer) may be stored twice.
inline constexpr std::int64_t kDefaultDuplicateWindowSeconds = 900;
inline constexpr std::int64_t kMostDuplicateWindowSeconds = 7 * 24 * 3600;
std::chrono::seconds RecordsDuplicateWindow();

// Both panic with a clear line when used before CreateNats.
nats::NatsClient& Nats();
nats::NatsClient& GmNats();

}  // namespace plindor::config
