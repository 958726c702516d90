/*
 * Decides whether the administrator named in a token's claims may act, first by the account's row,
 * then by the role's grant. Judge holds the account rule for both the request check and the check
 * of longer-lived connections, so the two refuse for the same reasons. Permission runs it through
 * ActiveAccount, marks the request as the administrator's, and only then weighs the role. The rows
 * come through the readers it is given; nothing is kept here between calls.
 */
#include "plindor/middleware/permission.hpp"

#include "plindor/config/env.hpp"
#include "plindor/middleware/admin_rows.hpp"
#include "plindor/middleware/logger.hpp"
#include "plindor/middleware/refuse.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/utility/serializer.hpp"
#include "plindor/utility/token.hpp"

namespace plindor::middleware {

namespace {

struct Refused {
  utility::Response answer;
  bool read_failed = false;
  bool busy = false;
  std::string cause;  // the read's own error, for the log
};

std::expected<AdminAccount, Refused> Judge(const PermissionReaders& readers, const utility::UserClaims& claims) {
  auto admin = readers.admin(claims.ID, claims.Registered.id);
  if (!admin) {
    const Error& e = admin.error();
    // A missing row is a verdict on the account; any other error means the read itself failed,
    // which AccountCheck passes on separately.
    return std::unexpected(Refused{utility::Err(utility::kCodeRefused, e.message, e), !orm::IsRecordNotFound(e),
                                   orm::IsPoolBusy(e), e.message});
  }
  // Status goes before session: a disabled account whose session has also ended is told it is
  // disabled.
  if (admin->status != 1) return std::unexpected(Refused{utility::Err(utility::kCodeNoLogin, "账号已被禁用")});
  if (!admin->session_live) return std::unexpected(Refused{utility::Err(utility::kCodeNoLogin, kSessionEnded)});
  return std::move(*admin);
}

}  // namespace

PermissionReaders AdminDbReaders() { return {RecentAdminAccount, ReadRoleGrant}; }
PermissionReaders AdminDbFreshReaders() { return {ReadAdminAccount, ReadRoleGrant}; }

std::expected<AdminAccount, utility::Response> ActiveAccount(const PermissionReaders& readers,
                                                             const utility::UserClaims& claims) {
  auto admin = Judge(readers, claims);
  if (!admin) return std::unexpected(std::move(admin.error().answer));
  return std::move(*admin);
}

std::function<utility::AccountVerdict(const utility::UserClaims& claims)> AccountCheck(PermissionReaders readers) {
  return [readers = std::move(readers)](const utility::UserClaims& claims) -> utility::AccountVerdict {
    if (claims.ID <= 0) return std::unexpected(utility::AccountRefusal{"用户信息获取失败"});
    auto admin = Judge(readers, claims);
    if (!admin) {
      const Refused& r = admin.error();
      return std::unexpected(utility::AccountRefusal{r.answer.msg, r.read_failed, r.busy, r.cause});
    }
    return {};
  };
}

http::Handler Permission(PermissionReaders readers) {
  return [readers = std::move(readers)](http::Context& c) {
    const utility::UserClaims* claims = utility::CurrentUser(c);
    if (!claims || claims->ID <= 0) return Refuse(c, utility::Err(utility::kCodeRefused, "用户信息获取失败"));
    // Set before the account is judged, so a refused request carries the id too; ActedAs must wait
    // until the account has passed.
    c.Set(kAdminIdKey, claims->ID);

    auto admin = ActiveAccount(readers, *claims);
    if (!admin) return Refuse(c, admin.error());
    ActedAs(c, claims->ID);
    c.Set(kAdminRoleIdKey, admin->role_id);
    // Two layers: no role fetched, or a fetch that may hold an error. Only a row actually read is
    // attached.
    if (admin->role && *admin->role) c.Set(kAdminRoleKey, AccountRole{admin->role_id, **admin->role});

    std::string super_user = config::Getenv("ADMIN_SUPER_USER");
    // An empty setting names nobody; without that test an account with an empty user_name would
    // skip the role check.
    if (!super_user.empty() && admin->user_name == super_user) return;

    // The role row that came with the account stands for the reader's.
    const std::optional<Result<config::RoleGrant>>& known = admin->role;
    // Ignores the id asked for, so it serves admin->role_id only. A fetched "record not found" is
    // handed on as it is, without asking readers.role again.
    auto read_known = [&known](std::int64_t) { return *known; };
    auto allowed = known ? config::ValidityAuth(admin->role_id, c.Method(), c.Path(), read_known)
                         : config::ValidityAuth(admin->role_id, c.Method(), c.Path(), readers.role);
    if (!allowed) return Refuse(c, utility::Err(utility::kCodeRefused, allowed.error().message, allowed.error()));
  };
}

}  // namespace plindor::middleware
