#include "plindor/middleware/permission.hpp"

#include "plindor/middleware/logger.hpp"
#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/orm/handle.hpp"
#include "plindor/utility/token.hpp"
#include "tests/middleware/chain.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace plindor::middleware {
namespace {

using testing::Serve;

// The session every attached token carries unless a case names another.
constexpr const char* kLive = "live-session";

struct Rows {
  std::map<std::int64_t, AdminAccount> admins;
  std::map<std::int64_t, Error> failing;  // accounts whose read fails
  std::map<std::int64_t, config::RoleGrant> roles;
  bool role_with_account = false;  // the account reader brings the role row, as one joined read does
  int role_reads = 0;
  Result<config::RoleGrant> Role(std::int64_t id) const {
    auto it = roles.find(id);
    if (it == roles.end()) return Fail("record not found");
    return it->second;
  }
  PermissionReaders Readers() {
    return {[this](std::int64_t id, std::string_view session) -> Result<AdminAccount> {
              if (auto f = failing.find(id); f != failing.end()) return std::unexpected(f->second);
              auto it = admins.find(id);
              if (it == admins.end()) return Fail("record not found");
              AdminAccount a = it->second;
              a.session_live = session == kLive;
              if (role_with_account) a.role = Role(a.role_id);
              return a;
            },
            [this](std::int64_t id) -> Result<config::RoleGrant> {
              ++role_reads;
              return Role(id);
            }};
  }
};

utility::UserClaims ClaimsOf(std::int64_t id, std::string session = kLive) {
  utility::UserClaims u;
  u.ID = id;
  u.Registered.id = std::move(session);
  return u;
}

// Attaches the claims of an administrator id and a session, as the token check would; 0 attaches
// none.
http::Handler As(std::int64_t id, std::string session) {
  return [id, session](http::Context& c) {
    if (id == 0) return;
    c.Set(utility::kUserKey, ClaimsOf(id, session));
  };
}

void Echo(http::Context& c) {
  const std::int64_t* admin = c.Value<std::int64_t>(kAdminIdKey);
  const std::int64_t* role = c.Value<std::int64_t>(kAdminRoleIdKey);
  c.String(200, "passed " + std::to_string(admin ? *admin : -1) + "/" + std::to_string(role ? *role : -1));
  if (const auto* row = c.Value<AccountRole>(kAdminRoleKey))
    c.MutableAns().body += " with role " + std::to_string(row->id) + " " + row->grant.permissions;
}

class PermissionCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    rows.admins = {{1, {1, 1, "root", 1}},       {2, {2, 2, "gm", 1}},      {3, {3, 3, "viewer", 1}},
                   {4, {4, 2, "gone", 0}},       {5, {5, 0, "norole", 1}},  {6, {6, 3, "boss", 1}}};
    rows.roles = {{1, {0, ""}}, {2, {1, "[1]"}}, {3, {1, "[]"}}};
  }
  void TearDown() override { unsetenv("ADMIN_SUPER_USER"); }

  std::string Call(std::int64_t admin, const std::string& method, const std::string& path,
                   const std::string& session = kLive) {
    http::Engine e;
    e.Handle(method, path, {As(admin, session), Permission(rows.Readers()), Echo});
    return Serve(e, {.method = method, .target = path}).ResponseBody();
  }

  Rows rows;
};

TEST_F(PermissionCheck, RefusesWithTheTextsAndCodesOfEachFailure) {
  struct Case {
    std::int64_t admin;
    std::string method, path, body;
  };
  const std::vector<Case> cases = {
      {0, "GET", "/api/user/me", R"({"code":402,"msg":"用户信息获取失败"})"},
      {99, "GET", "/api/user/me", R"({"code":402,"msg":"record not found","error":"record not found"})"},
      {4, "GET", "/api/user/me", R"({"code":401,"msg":"账号已被禁用"})"},
      {1, "POST", "/api/admin/userEdit", "passed 1/1"},
      {2, "POST", "/api/gm/addMaterial", "passed 2/2"},
      {2, "POST", "/api/gm/delete_player",
       R"({"code":402,"msg":"你还没有获得该操作权限","error":"你还没有获得该操作权限"})"},
      {2, "GET", "/api/gm/chatLog/info",
       R"({"code":402,"msg":"你还没有获得该操作权限","error":"你还没有获得该操作权限"})"},
      {3, "POST", "/api/admin/updatePassword", "passed 3/3"},
      {3, "POST", "/api/gm/addMaterial", R"({"code":402,"msg":"角色没有分配权限","error":"角色没有分配权限"})"},
      {5, "GET", "/api/dash/console", "passed 5/0"},
      {5, "POST", "/api/gm/addMaterial",
       R"({"code":402,"msg":"当前登录用户角色信息异常，请退出重新登录","error":"当前登录用户角色信息异常，请退出重新登录"})"},
  };
  for (const auto& k : cases) EXPECT_EQ(Call(k.admin, k.method, k.path), k.body) << k.admin << " " << k.method << " " << k.path;

  // An ended session (or a token that names none) is refused as a bad token, before any role
  // is looked at; a disabled account still says so.
  const std::string ended = R"({"code":401,"msg":"登录已失效，请重新登录"})";
  EXPECT_EQ(Call(1, "POST", "/api/admin/userEdit", "ended-session"), ended);
  EXPECT_EQ(Call(3, "GET", "/api/user/me", ""), ended);
  EXPECT_EQ(Call(4, "GET", "/api/user/me", "ended-session"), R"({"code":401,"msg":"账号已被禁用"})");

  // A role row that came with the account decides alike, and the role reader is not asked.
  rows.role_with_account = true;
  rows.role_reads = 0;
  for (const auto& k : cases) {
    std::string body = Call(k.admin, k.method, k.path);
    EXPECT_EQ(body.substr(0, k.body.size()), k.body) << k.admin << " " << k.method << " " << k.path;
  }
  EXPECT_EQ(rows.role_reads, 0);
  EXPECT_EQ(Call(2, "POST", "/api/gm/addMaterial"), "passed 2/2 with role 2 [1]");
  EXPECT_EQ(Call(5, "GET", "/api/dash/console"), "passed 5/0");  // no such role: nothing attached
}

TEST_F(PermissionCheck, TheSuperUserSkipsTheRoleCheckButNotTheAccountCheck) {
  const std::string refused = R"({"code":402,"msg":"你还没有获得该操作权限","error":"你还没有获得该操作权限"})";
  EXPECT_EQ(Call(2, "POST", "/api/admin/userEdit"), refused);
  setenv("ADMIN_SUPER_USER", "gm", 1);
  EXPECT_EQ(Call(2, "POST", "/api/admin/userEdit"), "passed 2/2");
  EXPECT_NE(Call(6, "POST", "/api/admin/userEdit"), "passed 6/3");
  setenv("ADMIN_SUPER_USER", "gone", 1);
  EXPECT_EQ(Call(4, "POST", "/api/admin/userEdit"), R"({"code":401,"msg":"账号已被禁用"})");
}

// The websocket asks the account rule alone: it refuses whom the check refuses before the role
// check, with the same texts, and lets anyone else act whatever their role. A read that failed
// is told apart from a refusal: the account may be fine.
// A read that found the pool busy is told apart again: the database is not at fault. A client is
// shown the back end's own text for a lost connection; the driver's stays for the log.
TEST_F(PermissionCheck, TheAccountCheckAloneRefusesWhomTheCheckRefusesForTheirAccount) {
  const std::string lost = "Error 2013 (HY000): Lost connection to server during query";
  const std::string own = "服务器繁忙：与数据库的连接中断，请稍后重试";
  const std::string stalled = "服务器繁忙：数据库已6秒没有应答，请稍后重试";
  rows.failing = {{7, Error(lost, 2013)}, {8, Error(stalled, orm::kPoolBusyCode)}};
  auto check = AccountCheck(rows.Readers());
  struct Case {
    std::int64_t admin;
    std::string session, why;
    bool read_failed;
    bool busy = false;
    std::string cause = "";
  } cases[] = {
      {0, kLive, "用户信息获取失败", false},    {99, kLive, "record not found", false, false, "record not found"},
      {4, kLive, "账号已被禁用", false},        {1, "ended", "登录已失效，请重新登录", false},
      {7, kLive, own, true, false, lost},       {8, kLive, stalled, true, true, stalled},
      {1, kLive, "", false},                    {3, kLive, "", false},
      {5, kLive, "", false},
  };
  for (const auto& k : cases) {
    auto r = check(ClaimsOf(k.admin, k.session));
    EXPECT_EQ(r ? "" : r.error().why, k.why) << k.admin;
    EXPECT_EQ(!r && r.error().read_failed, k.read_failed) << k.admin;
    EXPECT_EQ(!r && r.error().busy, k.busy) << k.admin;
    EXPECT_EQ(r ? "" : r.error().cause, k.cause) << k.admin;
  }
  EXPECT_EQ(rows.role_reads, 0);
  // Over HTTP the failed read answers the same texts.
  EXPECT_EQ(Call(7, "GET", "/api/user/me"), R"({"code":402,"msg":")" + own + R"(","error":")" + own + R"("})");
  EXPECT_EQ(Call(8, "GET", "/api/user/me"), R"({"code":402,"msg":")" + stalled + R"(","error":")" + stalled + R"("})");
}

// Whose record a request is: the administrator's once the account passed (a refused role
// included), else anonymous, keeping the token's id so that the auditor sees whose it was.
TEST_F(PermissionCheck, OnlyARequestWhoseAccountPassedIsRecordedAsTheAdministrators) {
  struct Case {
    std::int64_t admin;
    std::string method, path, session;
    RecordOwner owner;
  } cases[] = {
      {2, "GET", "/api/user/me", kLive, RecordOwner::kAdministrator},
      {2, "POST", "/api/gm/delete_player", kLive, RecordOwner::kAdministrator},  // the role refuses
      {2, "POST", "/api/gm/addMaterial", "ended-session", RecordOwner::kAnonymous},
      {4, "GET", "/api/user/me", kLive, RecordOwner::kAnonymous},   // disabled
      {99, "GET", "/api/user/me", kLive, RecordOwner::kAnonymous},  // deleted
      {0, "GET", "/api/user/me", kLive, RecordOwner::kAnonymous},   // no token
  };
  log::ResetCountsForTest();  // the anonymous one keeps to its address's rate
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.admin) + " " + k.path + " " + k.session);
    std::vector<std::pair<std::int64_t, RecordOwner>> records;
    http::Engine e;
    e.Use(Logger([&](std::string r, RecordOwner owner) {
      records.emplace_back(boost::json::parse(r).at("admin_id").as_int64(), owner);
    }));
    e.Handle(k.method, k.path, {As(k.admin, k.session), Permission(rows.Readers()), Echo});
    Serve(e, {.method = k.method, .target = k.path});
    EXPECT_EQ(records, (std::vector<std::pair<std::int64_t, RecordOwner>>{{k.admin, k.owner}}));
  }
}

}  // namespace
}  // namespace plindor::middleware
