// Rules of the game servers' own order tables: which purchase and iOS orders count as paid,
// which purchase orders are abnormal, and the reissue mark on a purchase order. The labels of a
// state are those of table orders (plindor/schema/orders.hpp). Safe from any thread.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/model/wxpay_order.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace plindor::schema {

inline constexpr std::int32_t kWxpayPaid = 1;
inline constexpr std::int32_t kWxpayPaidUncounted = 3;  // paid label, never abnormal, not counted
inline constexpr std::int32_t kWxpayReissued = 8;
// The iOS trade state of a paid order, spelled as the game writes it.
inline constexpr std::string_view kIosTradeSuccess = "SUCESS";

constexpr bool IsAbnormalWxpayState(std::int32_t state) { return state != kWxpayPaid && state != kWxpayPaidUncounted; }
constexpr bool IsPaidIosOrder(std::int32_t state, std::string_view trade_state) {
  return state == kWxpayPaid && trade_state == kIosTradeSuccess;
}

// `state` NOT IN (1, 3) on wxpay_order: the abnormal orders.
orm::Cond AbnormalWxpayOrders();

struct WxpayReissue {
  model::WxpayOrder order;  // the first row of the order number, as it was before the mark
  bool marked = false;      // false: the order is paid (or was delivered meanwhile) and stays as it is
};
struct WxpayReissueError {
  Error error;
  bool in_update = false;  // the rows were found; marking them failed
};
// Marks the rows of the order number that are still abnormal with state 8, in one transaction,
// unless its first row (in key order) is paid (state 1 or 3); paid rows are never touched, and
// `marked` tells whether any row holds the mark, so that only then the order is queued. An
// order number without a row fails with "record not found".
std::expected<WxpayReissue, WxpayReissueError> MarkWxpayOrderReissued(const orm::DB& game_db,
                                                                      const std::string& order_id);

}  // namespace plindor::schema
