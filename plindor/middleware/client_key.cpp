/*
 * Keys a request by its token's administrator id, or by client address without one.
 */
#include "plindor/middleware/client_key.hpp"

#include "plindor/utility/token.hpp"

#include <string>

namespace plindor::middleware {

std::int64_t AdministratorOf(const http::Context& c) {
  std::string storage;
  std::string_view token = utility::GetAuthorization(c, storage);
  if (token.empty()) return 0;
  auto claims = utility::ParseToken(token);
  return claims ? claims->ID : 0;
}

http::ClientKey ClientKeyOf(const http::Context& c) {
  // Id 0, from a missing or unparsable token, falls through to the address; id 7 gives "admin 7".
  if (std::int64_t admin = AdministratorOf(c)) return {"admin " + std::to_string(admin), true};
  return {"address " + c.ClientAddressKey(), false};
}

}  // namespace plindor::middleware
