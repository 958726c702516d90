#include "plindor/schema/game_orders.hpp"

#include "plindor/platform/orm/column.hpp"
#include "plindor/schema/query/query.hpp"

namespace plindor::schema {

orm::Cond AbnormalWxpayOrders() {
  static const orm::ColumnMeta* state = model::WxpayOrder::Meta().Find("state");
  return orm::Int32Column(state).NotIn({kWxpayPaid, kWxpayPaidUncounted});
}

std::expected<WxpayReissue, WxpayReissueError> MarkWxpayOrderReissued(const orm::DB& game_db,
                                                                      const std::string& order_id) {
  auto orders = query::Use(game_db).WxpayOrder();
  auto of_number = orders.Where(orders.OrderID.Eq(order_id));
  auto first = of_number.First();
  if (!first) return std::unexpected(WxpayReissueError{first.error(), false});
  WxpayReissue out{std::move(*first), false};
  if (!IsAbnormalWxpayState(out.order.State)) return out;
  if (auto r = of_number.Update(orders.State, orm::Value(kWxpayReissued)); !r) {
    return std::unexpected(WxpayReissueError{r.error(), true});
  }
  out.marked = true;
  return out;
}

}  // namespace plindor::schema
