// The payment orders: the order list with its export, the seven-day cohort, the recharge
// ranking, the daily takings and one player's payment figures over the table orders; and on one
// game server the abnormal orders (not paid) with their export and the reissue that hands one
// order back to the game server for delivery. Stateless apart from the player cache; any
// request thread.
#pragma once

#include "plindor/forms/payment.hpp"
#include "plindor/service/core/excel_export.hpp"
#include "plindor/utility/serializer.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace plindor::service {

// The "how long ago" text of a moment and its colour tag, as the ranking shows it.
struct TimeAgoText {
  std::string text;
  std::string tag;
};
TimeAgoText TimeAgo(std::int64_t unix_seconds, std::int64_t now_seconds);

class sOrder {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit sOrder(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

  // A page of orders with the paid count and sum of the matches, or the workbook of them all in
  // sheets of 500 rows.
  ListOrExport List(const forms::OrderListReq& req) const;
  // Per paying day, how the players registered that day paid over their first days.
  ListOrExport SevenStatisticsList(const forms::OrderSevenStatisticsListReq& req) const;
  // The hundred players who paid most, with their game-side details.
  utility::Response RechargeRanking(const forms::RechargeRankingReq& req) const;
  // Per paying day, the takings by platform, the payers and the day's new payers.
  ListOrExport DailyStatisticsList(const forms::OrderDailyStatisticsListReq& req) const;
  // One player's payments and spending.
  utility::Response UserStatistics(std::int64_t playerId) const;

  // A page of abnormal orders, or with is_export 1 the workbook of all of them.
  ListOrExport AbnormalList(const forms::AbnormalOrderListReq& req) const;
  // Marks the order reissued and files it in the server's "mdsWaitPayment:<player>" hash.
  utility::Response AbnormalReissue(const std::string& orderId, std::int64_t serverId) const;

 private:
  Clock now_;
};

extern const sOrder Order;

}  // namespace plindor::service
