/*
 * Gates requests in two independent ways: one parses a login token and stores its claims on the
 * context, the other compares a header with an environment value.
 */
#include "plindor/middleware/token.hpp"

#include "plindor/config/env.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/utility/jwt.hpp"
#include "plindor/middleware/refuse.hpp"
#include "plindor/utility/serializer.hpp"
#include "plindor/utility/token.hpp"

namespace plindor::middleware {

void Token(http::Context& c) {
  std::string query;
  std::string_view text = utility::GetAuthorization(c, query);
  if (text.empty()) return Refuse(c, utility::CheckLogin());
  auto claims = utility::ParseToken(text);
  if (!claims) {
    log::Warn("middleware token.ParseToken:{}", claims.error().message);
    return Refuse(c, utility::CheckLogin());
  }
  c.Set(utility::kUserKey, std::move(*claims));
}

void ApiToken(http::Context& c) {
  std::string expected = config::Getenv("RELEASE_GM_API_TOKEN");
  // The emptiness test comes first: an unset variable reads as empty, and an empty header would
  // otherwise compare equal to it.
  if (!expected.empty() && utility::ConstantTimeEquals(c.Header("token"), expected)) return;
  Refuse(c, utility::Response{utility::kCodeNoLogin, std::nullopt, "token认证失败！", {}});
}

}  // namespace plindor::middleware
