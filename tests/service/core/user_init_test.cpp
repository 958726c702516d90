// The first administrator: made only in an empty account table, with role 1 when it is missing,
// and refused passwords that could never be used.
#include "plindor/service/core/user_init.hpp"

#include "plindor/config/db.hpp"
#include "tests/service/admin_databases.hpp"

namespace plindor::service {
namespace {

using Outcome = FirstAdmin::Outcome;

// Runs EnsureFirstAdmin on the configured admin database and checks the account and role tables
// afterwards through Admin().
class FirstAdminTest : public AdminDatabases {
 protected:
  orm::DB db() { return orm::DB(config::AdminDB()); }
};

// Three calls in a row: without a password or a keeper nothing is made, then the account and role
// 1 are created together, then the filled table stops a further one.
TEST_F(FirstAdminTest, MadeOnceWithTheSuperRole) {
  auto none = EnsureFirstAdmin(db(), "admin", "");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->outcome, Outcome::NoPassword);
  // Unscoped also counts soft-deleted rows, so this shows that no row was written at all.
  EXPECT_EQ(*Admin().AdminUser().Unscoped().Count(), 0);

  auto made = EnsureFirstAdmin(db(), "root", "first-pw");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->outcome, Outcome::Created);
  EXPECT_TRUE(made->role_created);
  auto q = Admin();
  auto row = q.AdminUser().Where(q.AdminUser().ID.Eq(made->id)).First();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->UserName, "root");
  EXPECT_EQ(row->RoleID, 1);
  EXPECT_EQ(row->Status, 1);
  EXPECT_TRUE(CheckPasswordDigest("first-pw", row->PasswordDigest));
  auto role = q.AdminRole().Where(q.AdminRole().ID.Eq(1)).First();
  ASSERT_TRUE(role);
  EXPECT_EQ(role->Key, "super");
  EXPECT_EQ(role->Status, 1);

  // Another name and password make no difference: the table being non-empty decides, not whether
  // this name is taken.
  auto again = EnsureFirstAdmin(db(), "other", "second-pw");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->outcome, Outcome::Exists);
  EXPECT_EQ(*Admin().AdminUser().Count(), 1);
}

// The generated password goes to the keeper before the account is stored. If keeping it fails, the
// call fails and no account is left with a password nobody knows.
TEST_F(FirstAdminTest, WithoutAPasswordOneIsGeneratedAndKeptFirst) {
  // A keeper that fails leaves the table empty.
  auto refused = EnsureFirstAdmin(db(), "admin", "", [](const std::string&) -> Result<void> { return Fail("disk full"); });
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("disk full"), std::string::npos);
  EXPECT_EQ(*Admin().AdminUser().Unscoped().Count(), 0);

  std::string kept;
  auto made = EnsureFirstAdmin(db(), "admin", "", [&](const std::string& p) -> Result<void> {
    kept = p;
    return {};
  });
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(made->generated);
  EXPECT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
  auto q = Admin();
  auto row = q.AdminUser().Where(q.AdminUser().ID.Eq(made->id)).First();
  ASSERT_TRUE(row);
  EXPECT_TRUE(CheckPasswordDigest(kept, row->PasswordDigest));
  EXPECT_NE(*GeneratePassword(), *GeneratePassword());

  // A set password still wins, and an existing account is never given a generated one.
  bool called = false;
  // The existing account is found before a password is generated, so the keeper must not run.
  auto again = EnsureFirstAdmin(db(), "other", "", [&](const std::string&) -> Result<void> {
    called = true;
    return {};
  });
  ASSERT_TRUE(again);
  EXPECT_EQ(again->outcome, Outcome::Exists);
  EXPECT_FALSE(called);
}

TEST_F(FirstAdminTest, KeepsAnExistingRoleAndCountsDeletedAccounts) {
  // Role 1 is put in under another name, so a role that was overwritten would show in the name
  // checked below.
  Sql("INSERT INTO {admin}.admin_role (id, name, `key`, permissions, sort, status) VALUES (1, 'own', 'own', '[]', 0, 1)");
  auto made = EnsureFirstAdmin(db(), "admin", "pw");
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->role_created);
  EXPECT_EQ(Admin().AdminRole().Where(Admin().AdminRole().ID.Eq(1)).First()->Name, "own");

  // A table whose accounts were all deleted is not empty: nobody is brought back from settings.
  Sql("UPDATE {admin}.admin_users SET deleted_at = NOW(3)");
  auto after = EnsureFirstAdmin(db(), "admin", "pw");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->outcome, Outcome::Exists);
}

TEST_F(FirstAdminTest, UnusablePasswordsAreRefused) {
  // Each character takes 3 bytes in UTF-8, so 25 of them make 75 bytes. That is far fewer
  // characters than the 41 of the other case, so this one is refused for its bytes.
  std::string wide;  // 25 characters, 75 bytes
  for (int i = 0; i < 25; ++i) wide += "密";
  for (const std::string& password : {std::string(41, 'x'), wide}) {
    auto r = EnsureFirstAdmin(db(), "admin", password);
    EXPECT_FALSE(r) << password.size();
  }
  EXPECT_FALSE(EnsureFirstAdmin(db(), "", "pw"));
  // The refusals must come before any write, so the table is still empty after all three.
  EXPECT_EQ(*Admin().AdminUser().Unscoped().Count(), 0);
}

}  // namespace
}  // namespace plindor::service
