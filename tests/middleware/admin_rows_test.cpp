// The account read of the permission check against a real administrator database: the id and the
// session each reach their own place in the one statement.
#include "plindor/middleware/admin_rows.hpp"

#include "tests/service/admin_databases.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace plindor::middleware {
namespace {

class AccountRead : public service::AdminDatabases {};

TEST_F(AccountRead, FindsTheAccountItsRoleAndWhetherTheSessionLives) {
  Sql("INSERT INTO {admin}.admin_role (id, name, `key`, permissions, sort, status) VALUES (3, 'ops', 'ops', '[1]', 1, 2)");
  Sql("INSERT INTO {admin}.admin_users (id, role_id, user_name, status, deleted_at) VALUES "
      "(1, 3, 'ann', 1, NULL), (2, 9, 'bob', 2, NULL), (4, 3, 'gone', 1, NOW())");
  Sql("INSERT INTO {admin}.admin_sessions (id, admin_id, expires_at) VALUES ('s-ann', 1, 4102444800), "
      "('s-bob', 2, 4102444800)");
  struct Case {
    std::int64_t id;
    std::string session;
    std::optional<bool> live;  // none: no account
    bool role = false;
  };
  for (const Case& c : {
           Case{1, "s-ann", true, true},
           Case{1, "s-bob", false, true},  // another account's session
           Case{1, "", false, true},
           Case{2, "s-bob", true, false},  // a role that does not exist
           Case{4, "s-ann", std::nullopt},  // deleted
           Case{99, "s-ann", std::nullopt},
           Case{0, "", std::nullopt},
       }) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.session);
    auto account = ReadAdminAccount(c.id, c.session);
    if (!c.live) {
      ASSERT_FALSE(account);
      EXPECT_EQ(account.error().message, "record not found");
      continue;
    }
    ASSERT_TRUE(account) << account.error().message;
    EXPECT_EQ(account->id, c.id);
    EXPECT_EQ(account->session_live, *c.live);
    ASSERT_TRUE(account->role);
    EXPECT_EQ(account->role->has_value(), c.role);
    if (c.role) {
      EXPECT_EQ((*account->role)->status, 2);
      EXPECT_EQ((*account->role)->key, "ops");
    }
  }
  auto bob = ReadAdminAccount(2, "s-bob");
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->user_name, "bob");
  EXPECT_EQ(bob->role_id, 9);
  EXPECT_EQ(bob->status, 2);
}

}  // namespace
}  // namespace plindor::middleware
