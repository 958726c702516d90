// Login tokens for tests that mint them without logging in: each gets a session of its own in the
// administrator database, as a login records it, so the permission check lets it through.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/admin_sessions.hpp"
#include "plindor/utility/token.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace testsupport {

// The token of administrator `id` (user name "admin<id>") issued at `issued` under `key`.
inline std::string SessionToken(const plindor::orm::HandlePtr& admin_db, std::int64_t id, std::int64_t issued,
                                const std::string& key) {
  plindor::utility::UserClaims c;
  c.ID = id;
  c.UserName = "admin" + std::to_string(id);
  auto token = plindor::service::IssueToken(plindor::query::Use(admin_db), c, key, issued);
  EXPECT_TRUE(token) << token.error().message;
  return token.value_or("");
}

}  // namespace testsupport
