// Handlers of the order list and the payment statistics. Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void OrderList(http::Context& c);             // GET /api/gm/orderList
void OrderSevenStatistics(http::Context& c);  // GET /api/gm/payorder/sevenStatistics
void OrderDailyStatistics(http::Context& c);  // GET /api/gm/payorder/dailyStatistics
void RechargeRanking(http::Context& c);       // GET /api/ranking/rechargeRanking
void OrderUserStatistics(http::Context& c);   // GET /api/order/userStatistics

}  // namespace plindor::api
