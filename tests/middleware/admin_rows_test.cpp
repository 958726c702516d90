// The account read of the permission check against a real administrator database: the id and the
// session each reach their own place in the one statement; the kept read ends with every change
// the services make of the account.
#include "plindor/middleware/admin_rows.hpp"

#include "plindor/service/core/admin_role.hpp"
#include "plindor/service/core/admin_sessions.hpp"
#include "plindor/service/core/user.hpp"
#include "plindor/utility/token.hpp"
#include "tests/service/admin_databases.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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

// Each change a service makes ends the kept read of the account at once; a change behind the
// services' back (the row deleted by hand) is not seen while the read is kept.
TEST_F(AccountRead, AKeptReadEndsAtOnceWithLogoutPasswordChangeAndDisabling) {
  Sql("INSERT INTO {admin}.admin_role (id, name, `key`, permissions, sort, status) VALUES "
      "(3, 'ops', 'ops', '[1]', 1, 1), (5, 'five', 'five', '[]', 2, 1)");
  Sql("INSERT INTO {admin}.admin_users (id, role_id, user_name, password_digest, status) VALUES (1, 3, 'ann', '" +
      Digest("old-pw") + "', 1)");
  auto open_session = [&] {
    std::string id = testsupport::UniqueName("s");  // the kept reads are the process's: no two tests share one
    Sql("INSERT INTO {admin}.admin_sessions (id, admin_id, expires_at) VALUES ('" + id + "', 1, 4102444800)");
    return id;
  };
  auto claims_of = [](const std::string& session) {
    utility::UserClaims c;
    c.ID = 1;
    c.UserName = "ann";
    c.Registered.id = session;
    return c;
  };

  {
    std::string kept = open_session();
    ASSERT_TRUE(RecentAdminAccount(1, kept));
    Sql("DELETE FROM {admin}.admin_sessions WHERE id = '" + kept + "'");
    Sql("UPDATE {admin}.admin_role SET permissions = '[9]' WHERE id = 3");  // by hand: no generation
    auto again = RecentAdminAccount(1, kept);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->session_live) << "the read is kept";
    ASSERT_TRUE(again->role && *again->role) << "with its role's grant";
    EXPECT_EQ((*again->role)->permissions, "[1]");
    EXPECT_FALSE(ReadAdminAccount(1, kept)->session_live);
  }

  struct Case {
    std::string name;
    std::function<utility::Response(const std::string& session)> change;
    bool live;
    int status = 1;
    std::int64_t role = 3;
    std::string permissions = "[1]";
  };
  const std::vector<Case> cases = {
      {"logout", [&](const std::string& s) { return service::User.Logout(claims_of(s)); }, false},
      {"password changed by another login",
       [&](const std::string&) {
         std::string other = open_session();
         utility::UserClaims c = claims_of(other);
         return service::User.UpdatePassword(&c, {.NewPassword = "new-pw", .OldPassword = "old-pw"});
       },
       false},
      {"password reset", [&](const std::string&) { return service::User.ResetPassword({.ID = 1, .Password = "old-pw"}); },
       false},
      {"disabled",
       [&](const std::string&) {
         return service::User.Edit({.ID = 1, .RoleID = 3, .UserName = "ann", .Status = 2});
       },
       false, 2},
      {"moved to another role",
       [&](const std::string&) {
         return service::User.Edit({.ID = 1, .RoleID = 5, .UserName = "ann", .Status = 1});
       },
       true, 1, 5, "[]"},
      {"its role's grant edited",
       [&](const std::string&) {
         return service::AdminRole.Edit(
             {.ID = 3, .Name = "ops", .Key = "ops", .Sort = 1, .Status = 1, .Permissions = std::vector<std::int64_t>{2}});
       },
       true, 1, 3, "[2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("UPDATE {admin}.admin_users SET status = 1, role_id = 3, password_digest = '" + Digest("old-pw") +
        "' WHERE id = 1");
    Sql("UPDATE {admin}.admin_role SET permissions = '[1]' WHERE id = 3");
    std::string session = open_session();
    auto before = RecentAdminAccount(1, session);
    ASSERT_TRUE(before) << before.error().message;
    ASSERT_TRUE(before->session_live);
    utility::Response r = c.change(session);
    ASSERT_EQ(r.code, 0) << r.msg;
    auto after = RecentAdminAccount(1, session);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->session_live, c.live);
    EXPECT_EQ(after->status, c.status);
    EXPECT_EQ(after->role_id, c.role);
    ASSERT_TRUE(after->role && *after->role) << "the grant comes with the account, kept or read";
    EXPECT_EQ((*after->role)->permissions, c.permissions);
  }
}

// A full store lets its oldest read go, whatever its key: accounts read in falling order, so that
// the oldest is the greatest key and the newest among the least.
TEST_F(AccountRead, AFullStoreOfKeptReadsLetsItsOldestReadGo) {
  Sql("INSERT INTO {admin}.admin_role (id, name, `key`, permissions, sort, status) VALUES (3, 'ops', 'ops', '[1]', 1, 1)");
  Sql("INSERT INTO {admin}.admin_users (id, role_id, user_name, password_digest, status) SELECT seq, 3, "
      "CONCAT('u', seq), '', 1 FROM {admin}.seq_1_to_" + std::to_string(kAccountsKept + 1));
  const std::string session = testsupport::UniqueName("full");
  auto account = [&](std::size_t i) { return static_cast<std::int64_t>(kAccountsKept + 1 - i); };
  for (std::size_t i = 0; i <= kAccountsKept; ++i) ASSERT_TRUE(RecentAdminAccount(account(i), session));
  Sql("UPDATE {admin}.admin_role SET permissions = '[9]' WHERE id = 3");  // by hand: no generation
  auto permissions = [&](std::size_t i) {
    auto read = RecentAdminAccount(account(i), session);
    return read && read->role && *read->role ? (*read->role)->permissions : std::string("no grant");
  };
  EXPECT_EQ(permissions(kAccountsKept - 1), "[1]") << "a newer read is kept";
  EXPECT_EQ(permissions(0), "[9]") << "the oldest was let go, and is read afresh";
}

// An account's read keeps its live sessions: any of its tokens, one never seen before or one a
// login here has just issued, is answered from it; a session it does not list (another back
// end's login) is read afresh.
TEST_F(AccountRead, EveryLiveSessionOfAKeptAccountIsAnsweredFromItsRead) {
  Sql("INSERT INTO {admin}.admin_role (id, name, `key`, permissions, sort, status) VALUES (3, 'ops', 'ops', '[1]', 1, 1)");
  Sql("INSERT INTO {admin}.admin_users (id, role_id, user_name, password_digest, status) VALUES (1, 3, 'ann', '', 1)");
  const std::string prefix = testsupport::UniqueName("live");
  auto open_session = [&](const std::string& id) {
    Sql("INSERT INTO {admin}.admin_sessions (id, admin_id, expires_at) VALUES ('" + id + "', 1, 4102444800)");
  };
  const std::string first = prefix + "-a", other = prefix + "-b", later = prefix + "-c", never = prefix + "-d";
  open_session(first);
  open_session(other);
  ASSERT_TRUE(RecentAdminAccount(1, first));
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  auto issued = service::IssueToken(Admin(), utility::UserClaims{.ID = 1, .UserName = "ann", .RoleId = 3}, "key", now);
  ASSERT_TRUE(issued) << issued.error().message;
  auto claims = utility::ParseToken(*issued, "key", now);
  ASSERT_TRUE(claims) << claims.error().message;
  const std::string login = claims->Registered.id;
  // Behind the services' back: what is answered now comes from the kept read alone.
  Sql("DELETE FROM {admin}.admin_sessions WHERE admin_id = 1");
  Sql("UPDATE {admin}.admin_role SET permissions = '[9]' WHERE id = 3");
  auto grant = [](const Result<AdminAccount>& a) {
    return a && a->role && *a->role ? (*a->role)->permissions : std::string("no grant");
  };
  for (const std::string& kept : {first, other, login}) {
    SCOPED_TRACE(kept);
    auto read = RecentAdminAccount(1, kept);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE(read->session_live);
    EXPECT_EQ(grant(read), "[1]");
  }
  auto none = RecentAdminAccount(1, "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->session_live) << "a token without a session lives in no read";

  open_session(later);
  auto fresh = RecentAdminAccount(1, later);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->session_live) << "a session newer than the kept read is read afresh";
  EXPECT_EQ(grant(fresh), "[9]");
  auto gone = RecentAdminAccount(1, first);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->session_live) << "the fresh read lists the sessions as they are now";

  auto ended = RecentAdminAccount(1, never);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->session_live);
  open_session(never);  // by hand: an id once ended is never issued again
  EXPECT_FALSE(RecentAdminAccount(1, never)->session_live) << "a session read as ended is kept ended";
}

// An account holding more sessions than it keeps (a table filled before the bound): the read
// lists the newest it keeps and tells of the one asked for on its own, so that no live token is
// refused for being older.
TEST_F(AccountRead, AnAccountPastItsSessionBoundIsReadForTheSessionAskedFor) {
  Sql("INSERT INTO {admin}.admin_role (id, name, `key`, permissions, sort, status) VALUES (3, 'ops', 'ops', '[1]', 1, 1)");
  Sql("INSERT INTO {admin}.admin_users (id, role_id, user_name, password_digest, status) VALUES (1, 3, 'ann', '', 1)");
  const std::string prefix = testsupport::UniqueName("many");
  const std::size_t sessions = service::kMaxSessionsPerAdmin + 50;
  Sql("INSERT INTO {admin}.admin_sessions (id, admin_id, expires_at) SELECT CONCAT('" + prefix +
      "-', seq), 1, 4102444800 + seq FROM {admin}.seq_1_to_" + std::to_string(sessions));
  auto session = [&](std::size_t i) { return prefix + "-" + std::to_string(i); };  // 1 the oldest
  auto oldest = RecentAdminAccount(1, session(1));
  ASSERT_TRUE(oldest);
  EXPECT_TRUE(oldest->session_live) << "past the sessions the read lists";
  Sql("DELETE FROM {admin}.admin_sessions WHERE admin_id = 1");  // by hand: what is kept shows
  struct Case {
    std::size_t session;
    bool live;
  };
  for (const Case& c : {Case{1, true}, Case{sessions, true}, Case{sessions - service::kMaxSessionsPerAdmin + 1, true},
                        Case{sessions - service::kMaxSessionsPerAdmin, false}}) {
    SCOPED_TRACE(c.session);
    auto read = RecentAdminAccount(1, session(c.session));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->session_live, c.live) << (c.live ? "kept" : "not listed: read afresh, and gone");
  }
}

}  // namespace
}  // namespace plindor::middleware
