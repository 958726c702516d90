/*
 * Serves account lookups, bans and the migration steps by binding and checking a form and calling
 * a service. The service calls that take a context get the request's own, &c, rather than
 * orm::Context(), so they run within this request. CompatibilityTestVerify differs: its service
 * returns one of several answer types, and the handler picks the rendering.
 */
#include "plindor/api/accounts/user_account.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/service/accounts/ban_log.hpp"
#include "plindor/service/accounts/migrate_exchange.hpp"
#include "plindor/service/accounts/user_account.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

void UserAccountList(http::Context& c) {
  forms::UserAccountListReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::UserAccount.List(&c, form));
}

void UserAccountSearch(http::Context& c) {
  forms::UserAccountSearchReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::UserAccount.Search(&c, form.Page, form.PerPage, form.Id, form.OpenId, form.AccId));
}

void UserAccountGet(http::Context& c) {
  forms::UserAccountGetReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::UserAccount.Get(&c, form.PlayerId));
}

void UserBan(http::Context& c) {
  forms::UserAccountBanReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::UserAccount.BanUser(&c, form.PlayerId, form.Ban, form.Reason));
}

void BanUserChat(http::Context& c) {
  forms::BanChatReq form;
  if (!BindChecked(c, form)) return;
  // A chat ban carries a DeadlineTime, which the account ban in UserBan does not have.
  utility::Render(c, service::UserAccount.BanUserChat(&c, form.PlayerId, form.Ban, form.DeadlineTime, form.Reason));
}

void UserAccountBanList(http::Context& c) {
  forms::UserAccountBanListReq form;
  if (!BindChecked(c, form)) return;
  // Ban records come from the BanLog service, not from UserAccount.
  utility::Render(c, service::BanLog.List(&c, form.Page, form.PerPage, form.Id, form.OpenId, form.AccId));
}

void CompatibilityTestVerify(http::Context& c) {
  forms::CompatibilityTestVerifyReq form;
  if (!BindChecked(c, form)) return;
  auto answer = service::CompatibilityTestVerify(form);
  // The order of the tests matters little, as a variant holds one alternative at a time, but both
  // must come before the std::get below, which throws std::bad_variant_access on any type other
  // than BindError. A new alternative therefore needs its own branch here.
  if (auto* r = std::get_if<utility::Response>(&answer)) return utility::Render(c, *r);
  if (auto* refused = std::get_if<forms::Resp>(&answer))
    return utility::RenderJson(c, boost::json::object{{"code", refused->Code}, {"msg", refused->Msg}});
  utility::Render(c, ErrorResponse(std::get<bind::BindError>(answer)));
}

void MigrateUserInfo(http::Context& c) {
  forms::MigrateUserInfoReq form;
  if (!BindChecked(c, form)) return;
  // The same service call as UserAccountGet, so a change to Get's answer also changes what the
  // migration route returns.
  utility::Render(c, service::UserAccount.Get(&c, form.PlayerId));
}

void MigrateComplete(http::Context& c) {
  forms::MigrateCompleteReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::UserAccount.MigrateComplete(&c, form.PlayerId));
}

}  // namespace plindor::api
