// Reads of advertisement_logs by event and server on event_server_at_idx (event_id, server_id,
// event_at, user_id, position_id, user_created_at). The server can't skip over the server column
// to reach a range of event times, so a read of every server names the servers the events have,
// one range each. Stateless; safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/typed.hpp"
#include "plindor/schema/model/advertisement_log.hpp"
#include "plindor/schema/query/query.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace plindor::service {

// A read on `db` of the rows of `events` on server `server_id` (every server when it is 0 or
// less), for the caller's further conditions. None when no row has those events.
Result<std::optional<orm::Do<model::AdvertisementLog>>> AdvLogOfEventsAndServer(
    const orm::DB& db, const std::vector<std::int32_t>& events, std::int64_t server_id);

}  // namespace plindor::service
