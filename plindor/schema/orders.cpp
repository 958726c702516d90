/*
 * Turns the status and platform codes of payment orders into display labels and builds the
 * condition that keeps only paid rows.
 */
#include "plindor/schema/orders.hpp"

#include "plindor/platform/orm/column.hpp"
#include "plindor/schema/model/order.hpp"

namespace plindor::schema {

std::string_view OrderStatusLabel(std::int32_t status) {
  std::string_view name = consts::NameOf(OrderStatusNames, status);
  return name.empty() ? "未知状态" : name;
}

std::string_view OrderPlatformLabel(std::int32_t platform) { return platform == 1 ? "安卓" : "苹果"; }

orm::Cond PaidOrders(std::string_view qualifier) {
  // Looked up on the first call and reused after that; C++ makes this initialisation safe when
  // several threads arrive together.
  static const orm::ColumnMeta* status = model::Order::Meta().Find("status");
  return orm::Int32Column(status, qualifier).Eq(kOrderPaid);
}

}  // namespace plindor::schema
