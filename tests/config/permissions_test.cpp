/*
 * Checks the permission tables and ValidityAuth, which decides from a role id, a method and a path
 * whether a request may go on. ValidityAuth gets the role's row through a reader passed in by the
 * caller, so the tests hand it an in-memory map that counts its reads. The cases fix the order of
 * the rules as well as their results: what can be decided from the role id, method and path alone
 * is decided before the row is read.
 */
#include "plindor/config/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>

namespace plindor::config {
namespace {

// Roles by id; a missing id reads as "record not found". Counts the reads.
struct Roles {
  std::map<std::int64_t, RoleGrant> rows;
  int reads = 0;
  RoleReader Reader() {
    // The reader keeps a pointer to this object, so the Roles must outlive it; all readers made
    // from one object share its count.
    return [this](std::int64_t id) -> Result<RoleGrant> {
      ++reads;
      auto it = rows.find(id);
      if (it == rows.end()) return Fail("record not found");
      return it->second;
    };
  }
};

TEST(PermissionTables, HoldTheTenPermissionsAndTheEightOpenPaths) {
  EXPECT_EQ(AuthNameMap.size(), 10u);
  EXPECT_EQ(permissions.size(), 10u);
  // Together with the equal sizes above, this proves that both tables hold the same ids.
  for (const auto& [id, name] : AuthNameMap) EXPECT_TRUE(permissions.contains(id)) << name;
  EXPECT_EQ(AuthNameMap.at(7), "服务配置修改");
  EXPECT_EQ(permissions.at(1).size(), 21u);
  EXPECT_EQ(permissions.at(7).size(), 12u);
  EXPECT_EQ(authWhitelist.size(), 4u);
  // The loadout edits and the grant hand items to players: permission 1, under their real paths.
  for (const char* p : {"/api/retrofitGroup/edit", "/api/retrofitGroup/delete", "/api/retrofit/edit",
                        "/api/retrofit/delete", "/api/retrofitGroup/addPlayer"}) {
    EXPECT_FALSE(authWhitelist.contains(p)) << p;
    // A count of exactly 1 also catches a path listed twice.
    EXPECT_EQ(std::ranges::count(permissions.at(1), std::string(p)), 1) << p;
  }
  for (const auto& [id, paths] : permissions)
    for (const auto& p : paths) EXPECT_FALSE(p.starts_with("/api/gm/retrofit")) << p;
  // The tool restart runs a script on the host: service configuration, not open to every role.
  EXPECT_FALSE(authWhitelist.contains("/api/gm/tools/restart"));
  EXPECT_TRUE(std::ranges::count(permissions.at(7), std::string("/api/gm/tools/restart")) == 1);
  EXPECT_EQ(authVerifyMethods, (std::set<std::string, std::less<>>{"POST"}));
}

TEST(ValidityAuth, DecidesByTheFirstRuleThatApplies) {
  Roles roles;
  // The first value of a row is its state, where 1 is in force and 2 is refused as disabled; the
  // second is the JSON text of its permission ids.
  roles.rows = {{1, {0, ""}},  // role 1 passes even disabled: its row is never read
                {2, {1, "[1]"}},
                {3, {1, "[99]"}},
                {4, {1, "[]"}},
                {5, {1, "null"}},
                {6, {1, ""}},
                {7, {1, "{\"a\":1}"}},
                {8, {1, "[1,\"2\"]"}},
                {9, {2, "[1]"}},
                {10, {1, "[2, 8]"}},
                {11, {1, "[1.0]"}},
                {12, {1, "[10]"}}};
  struct Case {
    std::int64_t role;
    std::string method, path, refusal;  // empty: allowed
  };
  // Where several rules could apply, the result shows which comes first: role 0 may POST
  // /api/user/logout because open paths pass before the role id is checked. A GET normally passes,
  // but a few are checked like a POST: /api/gm/chatLog/info refuses role 2 with [1] and admits
  // role 12 with [10]. Paths match exactly, and a POST path that matches nothing, such as
  // /api/GM/addMaterial, is refused.
  const std::vector<Case> cases = {
      {1, "POST", "/api/anything/at/all", ""},
      {1, "POST", "/api/admin/userEdit", ""},
      {2, "GET", "/api/gm/chatLog/info", "你还没有获得该操作权限"},
      {2, "GET", "/api/gm/chatLog/playerList", "你还没有获得该操作权限"},
      {12, "GET", "/api/gm/chatLog/info", ""},
      {12, "GET", "/api/gm/chatLog/playerList", ""},
      {12, "GET", "/api/retrofitGroup/addPlayer", "你还没有获得该操作权限"},
      {0, "GET", "/api/dash/console", ""},
      {-5, "OPTIONS", "/api/gm/addMaterial", ""},
      {4, "POST", "/api/admin/updatePassword", ""},
      {0, "POST", "/api/user/logout", ""},
      {2, "POST", "/api/gm/addMaterial", ""},
      {2, "POST", "/api/grandmaster/setDanScore", ""},
      {2, "POST", "/api/gm/delete_player", "你还没有获得该操作权限"},
      {2, "GET", "/api/retrofitGroup/addPlayer", ""},
      {2, "POST", "/api/retrofit/delete", ""},
      {3, "GET", "/api/retrofitGroup/addPlayer", "你还没有获得该操作权限"},
      {3, "POST", "/api/retrofitGroup/edit", "你还没有获得该操作权限"},
      {10, "GET", "/api/retrofitGroup/addPlayer", "你还没有获得该操作权限"},
      {4, "GET", "/api/retrofitGroup/addPlayer", "角色没有分配权限"},
      {0, "GET", "/api/retrofitGroup/addPlayer", "当前登录用户角色信息异常，请退出重新登录"},
      {3, "GET", "/api/retrofitGroup/list", ""},
      {2, "POST", "/api/gm/addMaterial/", "你还没有获得该操作权限"},
      {2, "POST", "/api/GM/addMaterial", "你还没有获得该操作权限"},
      {10, "POST", "/api/gm/delete_player", ""},
      {10, "POST", "/api/userAccount/banUserChat", ""},
      {3, "POST", "/api/gm/addMaterial", "你还没有获得该操作权限"},
      {0, "POST", "/api/gm/addMaterial", "当前登录用户角色信息异常，请退出重新登录"},
      {-1, "POST", "/api/gm/addMaterial", "当前登录用户角色信息异常，请退出重新登录"},
      {4, "POST", "/api/gm/addMaterial", "角色没有分配权限"},
      {5, "POST", "/api/gm/addMaterial", "角色没有分配权限"},
      {9, "POST", "/api/gm/addMaterial", "角色权限已被禁用"},
      {42, "POST", "/api/gm/addMaterial", "record not found"},
  };
  for (const auto& k : cases) {
    auto r = ValidityAuth(k.role, k.method, k.path, roles.Reader());
    SCOPED_TRACE(std::to_string(k.role) + " " + k.method + " " + k.path);
    if (k.refusal.empty()) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      // ASSERT ends the test at a wrongly allowed case, before error() is read from a result that
      // holds none.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, k.refusal);
    }
  }

  // Permission texts that are no JSON list of integers name the parse failure.
  for (std::int64_t role : {6, 7, 8, 11}) {
    auto r = ValidityAuth(role, "POST", "/api/gm/addMaterial", roles.Reader());
    ASSERT_FALSE(r) << role;
    EXPECT_TRUE(r.error().message.starts_with("权限解析时发生错误:")) << r.error().message;
    EXPECT_TRUE(r.error().message.ends_with("，请联系管理员")) << r.error().message;
    // Being longer than the fixed start and end together means that a reason stands between them.
    EXPECT_GT(r.error().message.size(), std::string("权限解析时发生错误:，请联系管理员").size());
  }
}

TEST(ValidityAuth, ReadsTheRoleOnlyForCheckedPostPaths) {
  Roles roles;
  roles.rows = {{2, {1, "[1]"}}};
  // Each of these five calls is settled without the row: role 1, two unchecked GETs, an open path,
  // and role 0, which is refused by its id.
  ValidityAuth(1, "POST", "/api/gm/addMaterial", roles.Reader());
  ValidityAuth(2, "GET", "/api/gm/addMaterial", roles.Reader());
  ValidityAuth(2, "POST", "/api/channel/statEdit", roles.Reader());
  ValidityAuth(2, "GET", "/api/retrofitGroup/options", roles.Reader());
  ValidityAuth(0, "POST", "/api/gm/addMaterial", roles.Reader());
  EXPECT_EQ(roles.reads, 0);
  ValidityAuth(2, "POST", "/api/gm/addMaterial", roles.Reader());
  EXPECT_EQ(roles.reads, 1);
  // A checked GET needs the row too, and the earlier reading is not reused, so the count rises to
  // 2.
  ValidityAuth(2, "GET", "/api/retrofitGroup/addPlayer", roles.Reader());
  EXPECT_EQ(roles.reads, 2);
}

}  // namespace
}  // namespace plindor::config
