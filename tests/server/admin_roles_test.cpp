// Roles on the real binary: POSTs refused to roles without the permission, account and role
// management by role 1, and a role edit whose page insert fails keeping the old pages.
#include "tests/server/admin_backend.hpp"

#include <boost/json/serialize.hpp>

namespace admintest {
namespace {

// Checks who may manage accounts and roles, and that a role edit is stored as a whole or not at
// all. The fixture adds nothing to its base; it gives the tests their suite name. Each test gets
// newly seeded databases, starts the server, logs in as one or more of the seeded accounts and
// sends its edits over HTTP. The results are then read back through other routes or a new login,
// not taken from the edit's answer alone.
class AdminRoles : public AdminBackend {};

TEST_F(AdminRoles, RestrictedRolesAreRefusedTheManagementPosts) {
  Start();
  const std::string viewer = TokenOf("viewer");
  const std::string ops = TokenOf("ops");
  struct Case {
    std::string token, path, msg;
  };
  // The two messages tell two cases apart: viewer's permission list is empty, while ops has one
  // that doesn't cover these routes.
  for (const Case& c : std::vector<Case>{
           {viewer, "/api/admin/roleEdit", "角色没有分配权限"},
           {viewer, "/api/admin/userEdit", "角色没有分配权限"},
           {ops, "/api/admin/roleEdit", "你还没有获得该操作权限"},
           {ops, "/api/admin/resetPassword", "你还没有获得该操作权限"},
       }) {
    // One body carries the fields for all the routes. Had an edit gone through, role 3 would now
    // be named "x", which the role list below would show.
    auto a = Call("POST", c.path, {Auth(c.token)}, R"({"id":3,"name":"x","key":"x","password":"p","role_id":1,"user_name":"x"})");
    EXPECT_EQ(Code(a), 402) << c.path;
    EXPECT_EQ(Msg(a), c.msg) << c.path;
  }
  // Nothing changed; GET routes stay open to them.
  auto roles = Call("GET", "/api/admin/roleList", {Auth(viewer)});
  ASSERT_EQ(Code(roles), 0) << roles;
  EXPECT_EQ(roles.at("data").at("list").at(2).at("name"), "viewer");
  EXPECT_EQ(Code(Call("GET", "/api/admin/userList?page=1&pageSize=2", {Auth(ops)})), 0);
}

TEST_F(AdminRoles, RoleOneManagesAccountsAndRoles) {
  Start();
  const std::string root = TokenOf("admin");
  // Without an id the route creates an account instead of editing one.
  auto created = Call("POST", "/api/admin/userEdit", {Auth(root)},
                      R"({"role_id":3,"user_name":"newbie","password":"newbie-pw","nickname":"N"})");
  EXPECT_EQ(Code(created), 0) << created;
  EXPECT_EQ(Code(Login("newbie", "newbie-pw")), 0);

  auto list = Call("GET", "/api/admin/userList?pageSize=2", {Auth(root)});
  // Four accounts at two a page make 2 pages. The three seeded ones would make 2 as well, so it is
  // the next check that shows the new account, listed first.
  EXPECT_EQ(list.at("data").at("pageCount"), 2);
  EXPECT_EQ(list.at("data").at("list").at(0).at("user_name"), "newbie");
  EXPECT_EQ(list.at("data").at("list").at(0).at("roleName"), "viewer");
  // The search also catches a key such as password_digest.
  EXPECT_EQ(boost::json::serialize(list).find("password"), std::string::npos);

  auto reset = Call("POST", "/api/admin/resetPassword", {Auth(root)}, R"({"id":3,"password":"reset-pw"})");
  EXPECT_EQ(Code(reset), 0) << reset;
  EXPECT_EQ(Code(Login("viewer", "reset-pw")), 0);
  // 41 characters, one past the limit.
  auto refused = Call("POST", "/api/admin/resetPassword", {Auth(root)}, R"({"id":3,"password":")" + std::string(41, 'z') + R"("})");
  EXPECT_EQ(refused, boost::json::parse(R"({"code":40001,"msg":"密码不能超过40个字符"})"));

  auto role = Call("POST", "/api/admin/roleEdit", {Auth(root)},
                   R"({"name":"auditor","key":"auditor","sort":9,"permissions":[10],"pages":[12]})");
  EXPECT_EQ(Code(role), 0) << role;
  auto options = Call("GET", "/api/admin/roleOption", {Auth(root)});
  // The three seeded roles and the new auditor.
  EXPECT_EQ(options.at("data").as_array().size(), 4u);
  // The key already belongs to role 2. This failure answers 50001, while the password refused
  // above gave 40001.
  auto dup = Call("POST", "/api/admin/roleEdit", {Auth(root)}, R"({"name":"again","key":"ops"})");
  EXPECT_EQ(Code(dup), 50001) << dup;
  auto auth = Call("GET", "/api/admin/roleAuthOption", {Auth(root)});
  EXPECT_EQ(auth.at("data").as_array().size(), 10u);
}

TEST_F(AdminRoles, ARoleEditWhoseInsertFailsKeepsTheOldPages) {
  // Makes the database refuse page 666 and still accept 12, so the edit below fails on its page
  // rows and not on its form.
  BackendSql("ALTER TABLE admin_role_menu ADD CONSTRAINT no_page_666 CHECK (page_id <> 666)");
  Start();
  const std::string root = TokenOf("admin");
  auto failed = Call("POST", "/api/admin/roleEdit", {Auth(root)},
                     R"({"id":2,"name":"ops","key":"ops","permissions":[2],"pages":[12,666]})");
  EXPECT_EQ(Code(failed), 50001) << failed;

  // Still page 11 alone, not the whole tree.
  const std::string ops = TokenOf("ops");
  auto menu = Call("GET", "/api/menu/dynamic", {Auth(ops)});
  ASSERT_EQ(menu.at("data").as_array().size(), 1u) << menu;
  EXPECT_EQ(boost::json::serialize(menu.at("data").at(0).at("children").at(0).at("id")), "11");
  auto roles = Call("GET", "/api/admin/roleList", {Auth(root)});
  // The stored pages, read apart from the menu built from them.
  EXPECT_EQ(boost::json::serialize(roles.at("data").at("list").at(1).at("pages")), "[11]");

  auto saved = Call("POST", "/api/admin/roleEdit", {Auth(root)},
                    R"({"id":2,"name":"ops","key":"ops","permissions":[2],"pages":[12]})");
  EXPECT_EQ(Code(saved), 0) << saved;
  // The token from before the edit is used again: the menu follows the new pages without another
  // login.
  auto after = Call("GET", "/api/menu/dynamic", {Auth(ops)});
  EXPECT_EQ(boost::json::serialize(after.at("data").at(0).at("children").at(0).at("id")), "12");
}

}  // namespace
}  // namespace admintest
