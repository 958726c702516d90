// The two token checks in front of protected routes: `Token` (the administrator's login token,
// claims attached under "user") and `ApiToken` (the shared machine token of the
// machine-to-machine groups). A refused request is answered 401 and goes no further. `Token`
// checks the signature and the expiry only: whether the session and the account still stand is
// the permission check's (permission.hpp), and until it passes the claims make no request the
// administrator's. Stateless; safe on any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::middleware {

void Token(http::Context& c);
// The header "token" against RELEASE_GM_API_TOKEN, read at every request; unset refuses all.
void ApiToken(http::Context& c);

}  // namespace plindor::middleware
