/*
 * Reads balances, settles and lists settlements through service::OrderSettle. The balance and
 * settle calls are given the shared pay::Default() client; the list works from its form alone.
 */
#include "plindor/api/payments/order_settle.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/forms/payment.hpp"
#include "plindor/pay/client.hpp"
#include "plindor/service/payments/orders_settle.hpp"
#include "plindor/utility/token.hpp"

namespace plindor::api {

void MsdBalance(http::Context& c) {
  forms::MsdBalanceReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::OrderSettle.Balance(pay::Default(), form.UserId));
}

void GetBalance(http::Context& c) {
  forms::GetBalanceReq form;
  if (!BindChecked(c, form)) return;
  // Same lookup as MsdBalance; only the request field that holds the id differs.
  utility::Render(c, service::OrderSettle.Balance(pay::Default(), form.PlayerId));
}

void MsdSettle(http::Context& c) {
  // Tested before binding, so outside production every request gets code 1 and neither the form
  // nor the pay client is touched.
  if (!service::IsProduction()) {
    utility::Render(c, utility::Response{1, std::nullopt, "测试服不允许操作！", {}});
    return;
  }
  forms::MsdSettleReq form;
  if (!BindChecked(c, form)) return;
  // The acting user's id is taken from the request context, not from the submitted form.
  utility::Render(c, service::OrderSettle.Settle(pay::Default(), form, utility::GetUID(c)));
}

void OrderSettleList(http::Context& c) {
  forms::OrderSettleListReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::OrderSettle.List(form));
}

}  // namespace plindor::api
