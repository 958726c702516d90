// The login and advertising views: one page of successful logins and the 100 players with the
// most logins (Elasticsearch, over every month the range covers), and the 100 players with the
// most rewarded advertisement views (advertisement_logs). Only reads; the instances `LoginLog`
// and `AdvertisementLog` are shared by every request and keep nothing but the clock.
#pragma once

#include "plindor/forms/range.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/context.hpp"
#include "plindor/utility/serializer.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plindor::service {

class sLoginLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit sLoginLog(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

  // time: two seconds, or none for every time of the current month.
  utility::Response List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size, std::int64_t id,
                         std::int64_t player_id, const forms::MillisRange& time) const;
  utility::Response Ranking(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                            std::int64_t server_id, const std::vector<std::int64_t>& time) const;

 private:
  Clock now_;
};

class sAdvertisementLog {
 public:
  utility::Response AdvRanking(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                               std::int64_t server_id, const forms::MillisRange& time) const;
};

extern const sLoginLog LoginLog;
extern const sAdvertisementLog AdvertisementLog;

}  // namespace plindor::service
