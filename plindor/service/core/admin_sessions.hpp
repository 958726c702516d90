// The sessions of the administrators' login tokens, rows of admin_sessions in the administrator
// database, so every back end sees them and they outlive a restart: a login opens one (its id is
// the token's "jti"), a logout ends it, a password change ends the administrator's others, a
// reset or a disable ends them all. Functions over a query root, so that they can join a
// transaction; thread-safe.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/utility/token.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plindor::service {

// Sessions one administrator keeps at once: a login past it ends the account's oldest ones.
inline constexpr std::size_t kMaxSessionsPerAdmin = 100;

// A signed token for `claims` with a session of its own: a fresh "jti" (the login's microsecond,
// then random bits) and a row that lives as long as the token (`now` + 30 days). Sessions expired
// before `now` are pruned first, so the table holds no more than the logins of the last 30 days,
// and the account's oldest sessions past kMaxSessionsPerAdmin end, the oldest by login time to
// the microsecond, then by id.
Result<std::string> IssueToken(const query::Query& q, utility::UserClaims claims, std::string_view key,
                               std::int64_t now);
// The same with the configured key and the current time.
Result<std::string> IssueToken(const query::Query& q, utility::UserClaims claims);

// Each function that ends sessions tells AccountChanged (account_changes.hpp) once its delete ran;
// a caller whose transaction commits later tells it again after the commit.
// Ends one session of the administrator; ending one that is gone already is no error.
Result<void> EndSession(const query::Query& q, std::int64_t admin_id, std::string_view session);
// Ends every session of the administrator but `keep` (empty: all of them).
Result<void> EndSessions(const query::Query& q, std::int64_t admin_id, std::string_view keep = {});

}  // namespace plindor::service
