#include "plindor/api/core/user.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/middleware/logger.hpp"
#include "plindor/middleware/permission.hpp"
#include "plindor/service/core/user.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/service/core/user_password.hpp"
#include "plindor/utility/token.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace plindor::api {

namespace {

// What the login lane made of the request, kept for its chain: the form as it bound (or why it did
// not) and, once it joined the password queue, the login's place in its address's count. The
// form is bound once a request, so a password that fills a large body is read once.
struct LaneLogin {
  forms::UserLoginReq form;
  std::optional<bind::BindError> unbound;
  std::optional<service::LoginBegun> attempt;
};
constexpr const char* kLaneLogin = "lane_login";
using HeldLogin = std::shared_ptr<LaneLogin>;
static_assert(!forms::Checker<forms::UserLoginReq>, "the lane binds the login form without a check of its own");

}  // namespace

void LoginLane(http::Context& c, std::function<void()> run, std::function<void()> refuse) {
  // The account the login names ranks it; a form that doesn't bind is answered at once, as the
  // chain then does, without a place in the count or the queue.
  auto lane = std::make_shared<LaneLogin>();
  lane->unbound = forms::Bind(c, lane->form);
  c.Set(kLaneLogin, HeldLogin(lane));
  if (lane->unbound) return refuse();
  const service::LoginBegun& attempt = lane->attempt.emplace(
      service::User.BanIps.Begin(http::KeyedAddress{c.ClientAddressKey()}, lane->form.UserName));
  const bool counted = attempt.has_value();
  const std::uint64_t rank = counted ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, attempt->Rank())) : 0;
  // Banned, or as many under way as the ban allows: answered at once, without a check to wait for.
  if (!counted) return refuse();
  // Still queued at its deadline, it is answered busy rather than run late.
  service::PasswordHashes().Post(rank, std::move(run), std::move(refuse), service::sUser::LoginDeadline(*attempt));
}

void UserLogin(http::Context& c) {
  const std::string ip = c.ClientIP();
  const HeldLogin* held = c.Value<HeldLogin>(kLaneLogin);
  LaneLogin* lane = held ? held->get() : nullptr;
  forms::UserLoginReq own;
  if (lane && lane->unbound) return utility::Render(c, ErrorResponse(*lane->unbound));
  if (!lane && !BindChecked(c, own)) return;
  const forms::UserLoginReq& form = lane ? lane->form : own;
  bool checked = false;
  utility::Response answer =
      !lane             ? service::User.Login(form.UserName, form.Password, ip, &checked)
      : c.LaneRefused() ? service::User.LoginTurnedAway(std::move(*lane->attempt))
                        : service::User.Login(form.UserName, form.Password, ip, std::move(*lane->attempt), &checked);
  // Every password tried is audited; a login refused before its check (banned, busy, a form that
  // doesn't bind) keeps to its address's rate of records, as any anonymous request.
  if (checked) middleware::RecordAlways(c);
  // The record of a successful login is its administrator's; a failed one's stays anonymous.
  if (answer.code == utility::kCodeOK && answer.data && answer.data->is_object())
    if (const auto* id = answer.data->as_object().if_contains("id"); id && id->is_int64())
      middleware::ActedAs(c, id->as_int64());
  utility::Render(c, answer);
}

void UserMe(http::Context& c) {
  const utility::UserClaims* claims = utility::CurrentUser(c);
  if (!claims) {
    utility::Render(c, utility::Err(utility::kCodeRefused, "用户信息获取失败"));
    return;
  }
  // The permission check read the account's role with the account: no second read of that row.
  const auto* known = c.Value<middleware::AccountRole>(middleware::kAdminRoleKey);
  utility::Render(c, service::User.Me(*claims, known && known->id == claims->RoleId ? &known->grant : nullptr));
}

void UserLogout(http::Context& c) {
  // The header only: a token given as query parameter is not looked at here.
  if (auto r = utility::Layout(c.Header("authorization")); !r) {
    utility::Render(c, ErrorResponse(r.error()));
    return;
  }
  // The header wins over the query in the token check too: these claims are the header token's.
  const utility::UserClaims* claims = utility::CurrentUser(c);
  if (!claims) {
    utility::Render(c, utility::Err(utility::kCodeRefused, "用户信息获取失败"));
    return;
  }
  utility::Render(c, service::User.Logout(*claims));
}

}  // namespace plindor::api
