// The permission check of the real binary against administrator rows in its database.
#include "tests/server/auth_backend.hpp"

namespace authtest {
namespace {

class AuthPermission : public AuthBackend {};

std::string Refusal(int code, const std::string& text) {
  return R"({"code":)" + std::to_string(code) + R"(,"msg":")" + text + R"(","error":")" + text + R"("})";
}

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
  SetAdminDb("UPDATE {db}.admin_role SET permissions = '[8]' WHERE id = 2");
  EXPECT_EQ(Body("POST", "/api/gm/delete_player", {"authorization: " + gm}, "{}"), Passed(kGm, 2, "{}"));
  SetAdminDb("UPDATE {db}.admin_role SET status = 2 WHERE id = 2");
  EXPECT_EQ(Body("POST", "/api/gm/delete_player", {"authorization: " + gm}, "{}"), Refusal(402, "角色权限已被禁用"));
  SetAdminDb("UPDATE {db}.admin_users SET status = 0 WHERE id = 2");
  EXPECT_EQ(Body("GET", "/api/user/me", {"authorization: " + gm}), R"({"code":401,"msg":"账号已被禁用"})");
}

}  // namespace
}  // namespace authtest
