// Administrator accounts: login with the per-address failure counters, the console's view of the
// logged-in administrator, the account list and editor, and password reset and change. The one
// instance `User` is shared by every request; its only state is the counter table `BanIps`,
// which guards itself.
#pragma once

#include "plindor/forms/core.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/http/context.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/service/core/user_login_stats.hpp"
#include "plindor/utility/serializer.hpp"
#include "plindor/utility/token.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace plindor::config {
struct RoleGrant;
}

namespace plindor::service {

// The login form takes at most this many characters; a longer password could never be used.
inline constexpr std::size_t kMaxPasswordChars = 40;

class sUser {
 public:
  explicit sUser(UnixClock now = UnixNow) : BanIps(std::move(now)) {}

  // ip is the client address the counters are kept by. `checked`, when given, is set when the
  // password was checked (whatever the outcome): the login's record is then always kept.
  utility::Response Login(const std::string& user_name, const std::string& password, const std::string& ip,
                          bool* checked = nullptr);
  // The same for an attempt begun before: on a password thread, whose check then runs there.
  utility::Response Login(const std::string& user_name, const std::string& password, const std::string& ip,
                          LoginBegun attempt, bool* checked = nullptr);
  // An attempt begun before whose place among the password checks went to others, or that was
  // still waiting for a password thread at its deadline: answered as busy (or banned), saying
  // which, and ranks the address's later attempts behind.
  utility::Response LoginTurnedAway(LoginBegun attempt);
  // When an attempt's whole chain must have ended (ADMIN_LOGIN_DEADLINE from its start), its
  // wait for a password thread included.
  static std::chrono::steady_clock::time_point LoginDeadline(const LoginFailures::Attempt& attempt);
  // The console's view of the administrator the claims name, with the role's menu permissions.
  // `known_role`: the row of the claims' role when the request has already read it.
  utility::Response Me(const utility::UserClaims& claims, const config::RoleGrant* known_role = nullptr) const;
  utility::Response List(const forms::AdminUserListReq& req) const;
  // Creates (id <= 0) or updates an account; disabling one ends its sessions.
  utility::Response Edit(const forms::AdminUserEditReq& req) const;
  // Sets another password and ends every session of the account.
  utility::Response ResetPassword(const forms::AdminUserResetPasswordReq& req) const;
  // Changes the password of the administrator the claims name (none: nobody is logged in) and
  // ends that administrator's other sessions.
  utility::Response UpdatePassword(const utility::UserClaims* claims,
                                   const forms::AdminUserUpdatePasswordReq& req) const;
  // Ends the session of the claims' token.
  utility::Response Logout(const utility::UserClaims& claims) const;

  // The logged-in administrator's row. Without one in the request it answers 402 and stops the
  // request's chain.
  Result<model::AdminUser> GetUserInfo(http::Context& c) const;
  // That row's role id, 0 when there is none; a failed read is its error.
  Result<std::int64_t> GetUserRoleId(http::Context& c) const;

  LoginFailures BanIps;
};

extern sUser User;

// A password that may be set: at most 40 characters (what the login form accepts); the digest
// step refuses more than 72 bytes.
Result<void> CheckNewPassword(const std::string& password);

}  // namespace plindor::service
