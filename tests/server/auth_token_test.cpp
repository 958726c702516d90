// The login-token and shared-token checks of the real binary.
#include "tests/server/auth_backend.hpp"

#include "plindor/utility/jwt.hpp"

namespace authtest {
namespace {

using plindor::utility::Base64UrlEncode;

class AuthToken : public AuthBackend {};

std::string NoSessionToken(std::int64_t id) {
  plindor::utility::UserClaims c;
  c.ID = id;
  c.UserName = "admin" + std::to_string(id);
  return *plindor::utility::GenerateToken(c, kSecret, Now());
}

TEST_F(AuthToken, OnlyAValidTokenInTheHeaderOrQueryReachesALoggedInRoute) {
  Start();
  const std::string refused = R"({"code":401,"msg":"未登录"})";
  std::string good = TokenOf(kGm);
  std::string claims = good.substr(good.find('.') + 1, good.rfind('.') - good.find('.') - 1);
  std::string alg_none = Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + claims + ".";
  struct Case {
    std::string name, header, query, body;
  };
  const std::vector<Case> cases = {
      {"no token", "", "", refused},
      {"header", good, "", Passed(kGm, 2)},
      {"query", "", "?authorization=" + good, Passed(kGm, 2)},
      {"bad header wins over a good query", good + "x", "?authorization=" + good, refused},
      {"bearer scheme", "Bearer " + good, "", refused},
      {"another key", TokenOf(kGm, Now(), "other-secret"), "", refused},
      {"expired", TokenOf(kGm, Now() - plindor::utility::kEffectTime - 2), "", refused},
      {"alg none", alg_none, "", refused},
      {"truncated", good.substr(0, good.size() - 3), "", refused},
      {"claims only", claims, "", refused},
      // Signed and unexpired, but no login recorded its session (so are tokens issued before
      // sessions were kept).
      {"no session", NoSessionToken(kGm), "", R"({"code":401,"msg":"登录已失效，请重新登录"})"},
  };
  for (const auto& k : cases) {
    std::vector<std::string> headers;
    if (!k.header.empty()) headers.push_back("authorization: " + k.header);
    EXPECT_EQ(Body("GET", "/api/user/me" + k.query, headers), k.body) << k.name;
  }
  // A POST of the group without a token is refused before any role is looked at.
  EXPECT_EQ(Body("POST", "/api/gm/addMaterial", {}, "{}"), refused);

  // A header too large for the server is turned away, and the server goes on.
  auto huge = Send("GET", "/api/user/me", {"authorization: " + std::string(200 * 1024, 'a')});
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 431);
  EXPECT_EQ(Body("GET", "/api/user/me", {"authorization: " + good}), Passed(kGm, 2));

  EXPECT_TRUE(process->WaitForOutput("middleware token.ParseToken:", 10s));  // a background writer's
  std::string out = process->Output();
  EXPECT_NE(out.find("middleware token.ParseToken:"), std::string::npos) << out;
  EXPECT_EQ(out.find(good), std::string::npos) << "a login token reached the log";
}

TEST_F(AuthToken, SharedTokenRoutesAnswerOnlyTheConfiguredToken) {
  backend.Set("RELEASE_GM_API_TOKEN", "m2m-Secret");
  Start();
  const std::string refused = R"({"code":401,"msg":"token认证失败！"})";
  for (std::string path : {"/api/migrate/userInfo", "/api/peripherals/receiveCdk"}) {
    EXPECT_EQ(Body("POST", path, {}, "{}"), refused) << path;
    EXPECT_EQ(Body("POST", path, {"token: m2m-secret"}, "{}"), refused) << path;
    EXPECT_EQ(Body("POST", path, {"token: wrong"}, "{}"), refused) << path;
    // A login token is no shared token.
    EXPECT_EQ(Body("POST", path, {"authorization: " + TokenOf(kRoot)}, "{}"), refused) << path;
    EXPECT_EQ(Body("POST", path, {"token: m2m-Secret"}, R"({"n":1})"), Passed(0, 0, R"({"n":1})")) << path;
  }
}

TEST_F(AuthToken, SharedTokenRoutesRefuseEverythingWhileTheSettingIsUnset) {
  backend.Set("RELEASE_GM_API_TOKEN", "");
  Start();
  const std::string refused = R"({"code":401,"msg":"token认证失败！"})";
  for (std::string path : {"/api/migrate/userInfo", "/api/peripherals/receiveCdk"}) {
    EXPECT_EQ(Body("POST", path, {}, "{}"), refused) << path;
    EXPECT_EQ(Body("POST", path, {"token: "}, "{}"), refused) << path;
    EXPECT_EQ(Body("POST", path, {"token: anything"}, "{}"), refused) << path;
  }
}

}  // namespace
}  // namespace authtest
