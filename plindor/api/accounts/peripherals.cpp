/*
 * Hands out a redeem code for a serial and an OpenId. Bind and Check are called separately,
 * instead of through BindChecked, so that the request can be logged between them.
 */
#include "plindor/api/accounts/peripherals.hpp"

#include "plindor/api/core/error_response.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/service/accounts/peripherals.hpp"

namespace plindor::api {

void PeripheralsReceiveCdk(http::Context& c) {
  forms::PeripheralsReceiveCdk form;
  if (auto e = forms::Bind(c, form)) {
    utility::Render(c, ErrorResponse(*e));
    return;
  }
  // Logged before Check, so a request that Check refuses still leaves a line; one that does not
  // bind leaves none.
  log::Warn("PeripheralsReceiveCdk req:{{Sn:{} OpenId:{}}}", form.Sn, form.OpenId);
  if (auto e = form.Check()) {
    utility::Render(c, ErrorResponse(*e));
    return;
  }
  utility::Render(c, service::Peripherals.ReceiveCdk(orm::Context(), form.Sn, form.OpenId));
}

}  // namespace plindor::api
