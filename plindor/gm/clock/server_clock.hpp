// The host clock of a test back end: reading it, and setting it through the date program
// (the setting DATE_COMMAND, "date" by default) when the environment is explicitly "debug".
// Stateless; any request thread.
#pragma once

#include "plindor/platform/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace plindor::gm {

inline constexpr std::string_view kClockRefused = "正式服不允许操作！";

// Now as "2024-05-15 13:45:00" in the local zone.
std::string GetServerDate();

// True only when ADMIN_MODE is exactly "debug".
bool ClockMayBeSet();

// Reads `date` as "2006-01-02 15:04:05" and runs `<DATE_COMMAND> -s "20060102 15:04:05"`.
// The error's text is the answer's message.
Result<void> EditServerDate(std::int64_t admin_id, std::string_view date);

}  // namespace plindor::gm
