// Local-zone texts and day bounds that the forms' checks fill in for the services. The zone is
// the process local zone, set once at start-up. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace plindor::forms {

// "2024-05-01" of a Unix second.
std::string LocalDayText(std::int64_t unix_seconds);
// "2024-05-01_12:00:00" of a Unix second.
std::string LocalStampText(std::int64_t unix_seconds);
// Unix seconds of 00:00:00 and 23:59:59 of the day that holds unix_seconds.
std::pair<std::int64_t, std::int64_t> LocalDayBounds(std::int64_t unix_seconds);

std::int64_t NowUnix();

}  // namespace plindor::forms
