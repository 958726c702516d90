// The permission check after `Token`: the caller's administrator row must exist and be enabled,
// and the token's session must not have been ended; POST requests must then pass the role check
// unless the administrator is the configured super user. Attaches "admin_id" and "admin_role_id"
// (int64), and "admin_role" when the account's role row came with it, for the handlers; once the
// account passes, the request's record is the administrator's (ActedAs). The readers are called
// from request threads at once and must be thread-safe.
#pragma once

#include "plindor/config/permissions.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/http/context.hpp"
#include "plindor/utility/serializer.hpp"
#include "plindor/utility/token.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plindor::middleware {

inline constexpr const char* kAdminIdKey = "admin_id";
inline constexpr const char* kAdminRoleIdKey = "admin_role_id";

// The role row read together with the account; attached as "admin_role" for the handlers, so
// that one answering with the caller's role needs no second read.
inline constexpr const char* kAdminRoleKey = "admin_role";
struct AccountRole {
  std::int64_t id = 0;
  config::RoleGrant grant;
};

// What the check needs of an admin_users row.
struct AdminAccount {
  std::int64_t id = 0;
  std::int64_t role_id = 0;
  std::string user_name;
  int status = 0;  // 1: enabled
  bool session_live = false;  // the row of the token's session was found with the account
  // The row of role_id when the reader fetched it with the account ("record not found" when there
  // is none); absent when the role reader is to be asked.
  std::optional<Result<config::RoleGrant>> role;
};

struct PermissionReaders {
  // A missing (or soft-deleted) row is an error "record not found". `session` is the token's "jti".
  std::function<Result<AdminAccount>(std::int64_t id, std::string_view session)> admin;
  config::RoleReader role;
};

// The readers over the administrator database; the account's read is kept a moment
// (RecentAdminAccount, admin_rows.hpp). The fresh ones read it every time.
PermissionReaders AdminDbReaders();
PermissionReaders AdminDbFreshReaders();

// ADMIN_SUPER_USER is read at every check.
http::Handler Permission(PermissionReaders readers);

// The answer to a token whose session was ended (logout, password change, reset, disable).
inline constexpr const char* kSessionEnded = "登录已失效，请重新登录";

// The account half of the check: the row of an administrator who may act, else the refusal the
// check answers with (the reader's error for a missing or unreadable row, "账号已被禁用" for a
// disabled account, kSessionEnded for an ended session).
std::expected<AdminAccount, utility::Response> ActiveAccount(const PermissionReaders& readers,
                                                             const utility::UserClaims& claims);

// The same rule for a connection that outlives its request (the consoles' websocket), asked again
// at each of its frames: why the administrator may no longer act, or that the read failed.
std::function<utility::AccountVerdict(const utility::UserClaims& claims)> AccountCheck(PermissionReaders readers);

}  // namespace plindor::middleware
