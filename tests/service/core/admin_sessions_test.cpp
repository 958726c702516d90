// Sessions per administrator are bounded: a login past the bound ends the account's oldest
// sessions, never the one it opens, and no other account's.
#include "plindor/service/core/admin_sessions.hpp"

#include "plindor/schema/model/admin_session.hpp"

#include "tests/service/admin_databases.hpp"

#include <set>
#include <string>
#include <vector>

namespace plindor::service {
namespace {

class AdminSessions : public AdminDatabases {
 protected:
  std::string Login(std::int64_t admin, std::int64_t at) {
    utility::UserClaims claims;
    claims.ID = admin;
    claims.UserName = "admin" + std::to_string(admin);
    auto token = IssueToken(Admin(), claims, "test-key", at);
    if (!token) {
      ADD_FAILURE() << token.error().message;
      return {};
    }
    auto parsed = utility::ParseToken(*token, "test-key", at);
    if (!parsed) ADD_FAILURE() << parsed.error().message;
    return parsed ? parsed->Registered.id : std::string();
  }
  std::set<std::string> Sessions(std::int64_t admin) {
    auto s = Admin().AdminSession();
    std::set<std::string> ids;
    auto rows = s.Where(s.AdminID.Eq(admin)).Find();
    if (!rows) {
      ADD_FAILURE() << rows.error().message;
      return ids;
    }
    for (const model::AdminSession& r : *rows) ids.insert(r.ID);
    return ids;
  }
};

TEST_F(AdminSessions, ALoginPastTheBoundEndsTheOldestSessions) {
  const std::int64_t start = 1'700'000'000;
  const std::string other = Login(2, start);
  std::vector<std::string> opened;
  for (std::size_t i = 0; i < kMaxSessionsPerAdmin + 1; ++i) opened.push_back(Login(1, start + static_cast<std::int64_t>(i)));
  auto kept = Sessions(1);
  EXPECT_EQ(kept.size(), kMaxSessionsPerAdmin);
  EXPECT_FALSE(kept.contains(opened.front())) << "the oldest went";
  EXPECT_TRUE(kept.contains(opened[1]));
  EXPECT_TRUE(kept.contains(opened.back()));
  EXPECT_EQ(Sessions(2), std::set<std::string>{other});

  // Logins within one second tie on their expiry: the one just opened always stays.
  const std::int64_t last = start + static_cast<std::int64_t>(kMaxSessionsPerAdmin);
  for (int i = 0; i < 5; ++i) {
    const std::string fresh = Login(1, last);
    kept = Sessions(1);
    EXPECT_EQ(kept.size(), kMaxSessionsPerAdmin);
    EXPECT_TRUE(kept.contains(fresh)) << i;
  }
}

// A burst of logins within one second: the oldest of them goes, to the microsecond, and every
// later one stays, whatever their random parts.
TEST_F(AdminSessions, ABurstOfLoginsInOneSecondEndsOnlyTheFirst) {
  const std::int64_t at = 1'700'000'000;
  std::vector<std::string> opened;
  for (std::size_t i = 0; i < kMaxSessionsPerAdmin + 1; ++i) opened.push_back(Login(1, at));
  auto kept = Sessions(1);
  EXPECT_EQ(kept.size(), kMaxSessionsPerAdmin);
  EXPECT_FALSE(kept.contains(opened.front())) << "the first login went";
  for (std::size_t i = 1; i < opened.size(); ++i) EXPECT_TRUE(kept.contains(opened[i])) << "login #" << i + 1;
}

// A session of an id without the login's time, as the table held before: it still counts, and
// goes first when it is the oldest by its expiry.
TEST_F(AdminSessions, AnOlderSessionOfAnIdWithoutTheTimeGoesFirst) {
  const std::int64_t at = 1'700'000'000;
  model::AdminSession before;
  before.ID = std::string(32, 'f');
  before.AdminID = 1;
  before.ExpiresAt = at - 1 + utility::kEffectTime;
  ASSERT_TRUE(Admin().AdminSession().Create(before));
  std::vector<std::string> opened;
  for (std::size_t i = 0; i < kMaxSessionsPerAdmin - 1; ++i) opened.push_back(Login(1, at));
  EXPECT_TRUE(Sessions(1).contains(before.ID)) << "within the bound";
  opened.push_back(Login(1, at));
  auto kept = Sessions(1);
  EXPECT_EQ(kept.size(), kMaxSessionsPerAdmin);
  EXPECT_FALSE(kept.contains(before.ID));
  for (const std::string& id : opened) EXPECT_TRUE(kept.contains(id));
}

}  // namespace
}  // namespace plindor::service
