/*
 * Lists abnormal orders and reissues one, with service::Order doing the work once BindChecked
 * accepts the form.
 */
#include "plindor/api/payments/order_abnormal.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/api/core/excel_export.hpp"
#include "plindor/forms/payment.hpp"
#include "plindor/service/payments/order.hpp"

namespace plindor::api {

void AbnormalOrderList(http::Context& c) {
  forms::AbnormalOrderListReq form;
  if (!BindChecked(c, form)) return;
  RenderOrSend(c, service::Order.AbnormalList(form));
}

void AbnormalOrderReissue(http::Context& c) {
  forms::AbnormalOrderReissueReq form;
  if (!BindChecked(c, form)) return;
  // The reissue names its order by order id and server id together; the service's result is
  // rendered unchanged.
  utility::Render(c, service::Order.AbnormalReissue(form.OrderId, form.ServerId));
}

}  // namespace plindor::api
