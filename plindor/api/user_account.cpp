/*
 * Looks up one player's account by PlayerId, answering a binding error through ErrorResponse and
 * otherwise rendering the service's result as it is.
 */
#include "plindor/api/user_account.hpp"

#include "plindor/api/admin_bind.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/service/user_account.hpp"

namespace plindor::api {

void UserAccountGet(http::Context& c) {
  forms::UserAccountGetReq form;
  if (auto e = forms::Bind(c, form)) {
    utility::Render(c, ErrorResponse(*e));
    return;
  }
  utility::Render(c, service::UserAccount.Get(&c, form.PlayerId));
}

}  // namespace plindor::api
