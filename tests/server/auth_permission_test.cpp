// The permission check of the real binary against administrator rows in its database.
#include "tests/server/auth_backend.hpp"
#include "tests/support/wait.hpp"

#include <thread>

namespace authtest {
namespace {

class AuthPermission : public AuthBackend {};

TEST_F(AuthPermission, RolesSuperUserAndAccountStateDecideEachRequest) {
  backend.Set("ADMIN_SUPER_USER", "boss");
  Start();
  const std::string not_granted = Refusal(402, "你还没有获得该操作权限");
  struct Case {
    std::int64_t admin;
    std::string method, path, body;
  };
  const std::vector<Case> cases = {
      {kRoot, "POST", "/api/admin/userEdit", Passed(kRoot, 1, "{}")},  // role 1, its row disabled
      {kGm, "POST", "/api/gm/addMaterial", Passed(kGm, 2, "{}")},
      {kGm, "POST", "/api/gm/delete_player", not_granted},
      {kGm, "POST", "/api/admin/userEdit", not_granted},
      {kViewer, "POST", "/api/admin/updatePassword", Passed(kViewer, 3, "{}")},
      {kViewer, "POST", "/api/gm/addMaterial", Refusal(402, "角色没有分配权限")},
      {kViewer, "GET", "/api/dash/console", Passed(kViewer, 3)},
      {kBoss, "POST", "/api/admin/userEdit", Passed(kBoss, 3, "{}")},  // the super user
      {kDisabled, "GET", "/api/dash/console", R"({"code":401,"msg":"账号已被禁用"})"},
      {kDeleted, "GET", "/api/dash/console", Refusal(402, "record not found")},
      {99, "POST", "/api/gm/addMaterial", Refusal(402, "record not found")},
  };
  for (const auto& k : cases)
    EXPECT_EQ(Body(k.method, k.path, {"authorization: " + TokenOf(k.admin)}, k.method == "POST" ? "{}" : ""), k.body)
        << k.admin << " " << k.method << " " << k.path;
}

TEST_F(AuthPermission, ChangedRowsCountFromTheNextRequestWhateverTheToken) {
  Start();
  std::string gm = TokenOf(kGm);
  EXPECT_EQ(Body("POST", "/api/gm/delete_player", {"authorization: " + gm}, "{}"),
            Refusal(402, "你还没有获得该操作权限"));
  // A role's grant changed by hand counts once the kept read of the account (and its grant) ends.
  const auto answers = [&](const std::string& want) {
    return testsupport::WaitFor(
        [&] { return Body("POST", "/api/gm/delete_player", {"authorization: " + gm}, "{}") == want; },
        std::chrono::seconds(30));
  };
  SetAdminDb("UPDATE {db}.admin_role SET permissions = '[8]' WHERE id = 2");
  EXPECT_TRUE(answers(Passed(kGm, 2, "{}")));
  SetAdminDb("UPDATE {db}.admin_role SET status = 2 WHERE id = 2");
  EXPECT_TRUE(answers(Refusal(402, "角色权限已被禁用")));
  // An account changed behind the back end's back (by hand, or on another back end) counts once
  // the back end's kept read of it ends, within seconds; its own changes end that read at once.
  SetAdminDb("UPDATE {db}.admin_users SET status = 0 WHERE id = 2");
  std::string disabled;
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    disabled = Body("GET", "/api/user/me", {"authorization: " + gm});
    if (disabled != Passed(kGm, 2)) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(disabled, R"({"code":401,"msg":"账号已被禁用"})");
}

}  // namespace
}  // namespace authtest
