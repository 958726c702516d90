// The two rows the permission check reads through the administrator database handle: an
// administrator's account (soft-deleted rows unseen) with whether a token's session still lives,
// and a role's grant; a missing row is the error "record not found". Thread-safe.
#pragma once

#include "plindor/config/permissions.hpp"
#include "plindor/middleware/permission.hpp"

#include <chrono>
#include <cstddef>
#include <string_view>

namespace plindor::middleware {

// `session`: the token's "jti"; an empty one names no session.
Result<AdminAccount> ReadAdminAccount(std::int64_t id, std::string_view session);
// The same read kept for kAccountKeptFor per account, with the ids of the account's live
// sessions read in the same statement (at most the kMaxSessionsPerAdmin an account keeps, the
// newest), shared by every thread, so that profile reads, console handshakes and checks of any
// token of an account read lately, one never seen before among them, never wait on the database.
// A session the kept read does not list (a login on another back end since) is read afresh; a
// login on this back end adds its session to the kept read. A write that changes what it holds
// (account_changes.hpp) ends the kept read at once on this back end; another back end's change
// shows here within kAccountKeptFor. Only found accounts are kept; at most kAccountsKept of
// them, the oldest let go first. A kept read keeps the role's grant read with it, ended by the
// same generations (a role edit ends every kept read).
Result<AdminAccount> RecentAdminAccount(std::int64_t id, std::string_view session);
inline constexpr std::chrono::seconds kAccountKeptFor{3};
inline constexpr std::size_t kAccountsKept = 4096;
Result<config::RoleGrant> ReadRoleGrant(std::int64_t role_id);

}  // namespace plindor::middleware
