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
  auto first = orders.Where(orders.OrderID.Eq(order_id)).First();
  if (!first) return std::unexpected(WxpayReissueError{first.error(), false});
  WxpayReissue out{std::move(*first), false};
  if (!IsAbnormalWxpayState(out.order.State)) return out;

  // The game may deliver the order meanwhile: only rows still abnormal when the update runs are
  // marked, so a delivered row is never handed back.
  std::int64_t marked = 0;
  auto run = [&](orm::DB tx) -> Result<void> {
    query::Query q(tx);
    auto rows = q.WxpayOrder();
    auto still_abnormal = rows.Where(rows.OrderID.Eq(order_id), AbnormalWxpayOrders());
    if (auto r = still_abnormal.Update(rows.State, orm::Value(kWxpayReissued)); !r) return std::unexpected(r.error());
    // The server counts changed rows only; rows already at 8 were matched too and stay locked
    // by the update until commit, so this count is what the update matched.
    auto n = rows.Where(rows.OrderID.Eq(order_id), rows.State.Eq(kWxpayReissued)).Count();
    if (!n) return std::unexpected(n.error());
    marked = *n;
    return {};
  };
  if (auto r = game_db.Transaction(run); !r) return std::unexpected(WxpayReissueError{r.error(), true});
  out.marked = marked > 0;
  return out;
}

}  // namespace plindor::schema
