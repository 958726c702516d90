// The day's player counts of report_day_basic that other reports show beside their own figures:
// one sum of one count column over the rows of a day, channel selection, server and flag.
// Stateless; the one instance `DayBasic` is shared by every task.
#pragma once

#include "plindor/platform/error.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace plindor::service {

// One day's player counts of report_day_basic.
struct DayPlayerCounts {
  std::uint64_t new_count = 0;
  std::uint64_t old_count = 0;
  std::uint64_t active_count = 0;
};

class sDayBasic {
 public:
  // typ: "new_count", "old_count", "valid_count" or "active_count"; any other text gives 0.
  // serverId <= 0: every server; flag < 0: every flag; channelId as the channel filter reads it.
  // A day without rows gives 0; a failed read is the error.
  Result<std::uint64_t> GetPlayerCount(std::int64_t serverId, std::string_view date, std::string_view channelId,
                               std::int32_t flag, std::string_view typ) const;
  // The same counts for many days in one read, keyed by "yyyy-mm-dd"; a day without rows is
  // absent. A failed read is the error.
  Result<std::map<std::string, DayPlayerCounts, std::less<>>> GetPlayerCounts(std::int64_t serverId,
                                                                              std::span<const std::string> dates,
                                                                              std::string_view channelId,
                                                                              std::int32_t flag) const;
};

extern const sDayBasic DayBasic;

}  // namespace plindor::service
