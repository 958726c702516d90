// Views of the players' coin and diamond changes: the change-log list over every change table,
// the consumption statistics per operation source, the spending ranking and the item ranking
// (an Elasticsearch aggregation). Only reads; the one instance `ChangedLogs` is shared by every
// request and keeps no state.
#pragma once

#include "plindor/forms/range.hpp"
#include "plindor/platform/orm/context.hpp"
#include "plindor/utility/serializer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace plindor::service {

class sChangedLogs {
 public:
  // time: the two seconds of the range, both included.
  utility::Response List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                         const std::string& channel_id, std::int64_t user_id, std::int32_t source,
                         const std::vector<std::int64_t>& time, std::int32_t server_id) const;
  // Every source's row, largest spending first; date: two day texts, or no date condition.
  utility::Response Statistics(const orm::Context& ctx, const std::string& channel_id, std::int64_t type,
                               std::int32_t source, const std::vector<std::string>& date,
                               std::int32_t server_id) const;
  // Type 2 ranks coins, any other type diamonds.
  utility::Response DiamondRanking(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                                   std::int64_t type, std::int32_t server_id) const;
  // The 100 players with the most of the source, whatever the page asked for.
  utility::Response ItemRanking(std::int64_t page, std::int64_t page_size, std::int64_t source,
                                const forms::MillisRange& time, std::int32_t server_id) const;
};

extern const sChangedLogs ChangedLogs;

}  // namespace plindor::service
