// Login tokens of the administrators: the claims, issuing and checking a token under the signing
// key, reading the token a request carries, and the logged-in administrator of a request. These
// check a token's signature and expiry; whether its session (its "jti") still lives is read with
// the account by the permission check. Safe from any thread once the signing key is set at
// start-up.
#pragma once

#include "plindor/platform/error.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::http {
class Context;
}

namespace plindor::utility {

// A token lives 30 days from its issue.
inline constexpr std::int64_t kEffectTime = 30LL * 24 * 3600;
// The request-context key of the caller's claims.
inline constexpr const char* kUserKey = "user";

// The registered claims of the JWT standard; each is written only when set.
struct RegisteredClaims {
  std::vector<std::string> audience;     // "aud"
  std::optional<double> expires_at;      // "exp", Unix seconds
  std::string id;                        // "jti"
  std::optional<double> issued_at;       // "iat"
  std::string issuer;                    // "iss"
  std::optional<double> not_before;      // "nbf"
  std::string subject;                   // "sub"
};

struct UserClaims {
  std::int64_t ID = 0;  // admin_users.id
  std::string UserName;
  std::int64_t RoleId = 0;  // the role at login time
  std::string Avatar;
  std::string Nickname;
  RegisteredClaims Registered;
};

// Why the administrator of a token may not act now: the account or the session refuses it, or
// the read that would tell failed (`read_failed`: the database failed, not the account; `busy`:
// it found no place in time, the pool stalled or its waiters full, and `why` is that busy text).
// `why` is what the client may be shown; `cause`, when set, the failure's own text for the log.
struct AccountRefusal {
  std::string why;
  bool read_failed = false;
  bool busy = false;
  std::string cause;
};
using AccountVerdict = std::expected<void, AccountRefusal>;

// Keys "user_id", "user_name", "role_id", "avatar", "nickname", then the registered claims that
// are set, in the order aud, exp, jti, iat, iss, nbf, sub.
boost::json::object ClaimsToJson(const UserClaims& claims);
// Keys it does not know are ignored; a value of the wrong JSON type fails; null leaves a field unset.
Result<UserClaims> ClaimsFromJson(const boost::json::object& object);

// Sets "exp" to now + 30 days and signs with the key from the configuration.
Result<std::string> GenerateToken(UserClaims claims);
// Checks the algorithm (HS256 only), the signature, and the time rules: "exp" present, a number,
// not 0 and not before now; "iat" and "nbf" not after now, each only when present and not 0.
Result<UserClaims> ParseToken(std::string_view text);
// The logout check: ParseToken's verdict, without the claims. Ending the session is the logout's.
Result<void> Layout(std::string_view text);

// The same with an explicit key and current Unix time.
Result<std::string> GenerateToken(UserClaims claims, std::string_view key, std::int64_t now);
Result<UserClaims> ParseToken(std::string_view text, std::string_view key, std::int64_t now);

// Lets the masking of secrets (platform/token_shape.hpp) tell the tokens signed under the
// configured key, also without their header or glued to other text. Called once at start-up.
void RecognizeOwnTokens();

// The "authorization" header as sent (nothing stripped), or when it is absent or empty the
// "authorization" query parameter; possibly empty.
std::string GetAuthorization(const http::Context& c);
// The same without a copy: a view of the header, or of `storage` that takes the query parameter.
std::string_view GetAuthorization(const http::Context& c, std::string& storage);
// The claims that the token check attached, or nullptr (then logs "CurrentUser = nil"): for the
// handlers of the logged-in group, where no claims means a route misses its check.
const UserClaims* CurrentUser(const http::Context& c);
// The same without a line, for code that serves every request (the operation log).
const UserClaims* FindUser(const http::Context& c);
// The caller's administrator id, or 0.
std::int64_t GetUID(const http::Context& c);

}  // namespace plindor::utility
