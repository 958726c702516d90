/*
 * Answers queries on orders and payment statistics. Each handler binds its form with BindChecked,
 * stops if that fails, and passes the form or its player id to service::Order, whose result
 * becomes the answer.
 */
#include "plindor/api/payments/order.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/api/core/excel_export.hpp"
#include "plindor/forms/payment.hpp"
#include "plindor/service/payments/order.hpp"

namespace plindor::api {

void OrderList(http::Context& c) {
  forms::OrderListReq form;
  if (!BindChecked(c, form)) return;
  // The order list and the two periodic statistics go out through RenderOrSend; the ranking and
  // the user statistics use plain utility::Render.
  RenderOrSend(c, service::Order.List(form));
}

void OrderSevenStatistics(http::Context& c) {
  forms::OrderSevenStatisticsListReq form;
  if (!BindChecked(c, form)) return;
  RenderOrSend(c, service::Order.SevenStatisticsList(form));
}

void OrderDailyStatistics(http::Context& c) {
  forms::OrderDailyStatisticsListReq form;
  if (!BindChecked(c, form)) return;
  RenderOrSend(c, service::Order.DailyStatisticsList(form));
}

void RechargeRanking(http::Context& c) {
  forms::RechargeRankingReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Order.RechargeRanking(form));
}

void OrderUserStatistics(http::Context& c) {
  forms::OrderUserStatisticsReq form;
  if (!BindChecked(c, form)) return;
  // Only the player id is handed on, not the whole form.
  utility::Render(c, service::Order.UserStatistics(form.PlayerId));
}

}  // namespace plindor::api
