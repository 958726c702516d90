/*
 * Serves requests to routes guarded by the two token checks and compares the response bodies. The
 * first test tries good, expired, wrongly signed and malformed tokens in the header or the query,
 * with stderr captured around each request, so that the reply and the log are judged together. The
 * second changes an environment variable between requests and expects the check to follow it each
 * time, so the setting has to be read anew per request.
 */
#include "plindor/middleware/token.hpp"

#include "plindor/config/init.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/utility/jwt.hpp"
#include "plindor/utility/token.hpp"
#include "tests/middleware/chain.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace plindor::middleware {
namespace {

using testing::Serve;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The handler behind the check shows whom the check let through.
void WhoAmI(http::Context& c) {
  const utility::UserClaims* u = utility::CurrentUser(c);
  c.String(200, u ? "user " + u->UserName : "nobody");
}

TEST(TokenCheck, LetsThroughOnlyAValidTokenFromTheHeaderOrTheQuery) {
  http::Engine e;
  e.Handle("GET", "/api/user/me", {Token, WhoAmI});
  utility::UserClaims amy;
  amy.ID = 7;
  amy.UserName = "amy";
  const std::string& key = config::JwtSecret();
  std::string good = *utility::GenerateToken(amy, key, Now());
  // Issued kEffectTime plus five seconds ago, so its lifetime ended about five seconds before the
  // request.
  std::string expired = *utility::GenerateToken(amy, key, Now() - utility::kEffectTime - 5);
  std::string foreign = *utility::GenerateToken(amy, key + "other", Now());
  // Signed with the back end's own key, but with no expiry: it would pass for ever.
  std::string endless = *utility::SignHS256(json::Serialize(utility::ClaimsToJson(amy)), key);

  struct Case {
    std::string name, header, query, body;
  };
  const std::string refused = R"({"code":401,"msg":"未登录"})";
  const std::vector<Case> cases = {
      {"no token", "", "", refused},
      {"header", good, "", "user amy"},
      {"query", "", "authorization=" + good, "user amy"},
      {"header wins over the query", "x.y.z", "authorization=" + good, refused},
      {"bearer scheme", "Bearer " + good, "", refused},
      {"expired", expired, "", refused},
      {"another key", foreign, "", refused},
      {"no expiry", endless, "", refused},
      {"no expiry, in the query", "", "authorization=" + endless, refused},
      {"truncated", good.substr(0, good.size() / 2), "", refused},
      {"huge", std::string(200000, 'x'), "", refused},
  };
  for (const auto& k : cases) {
    testing::Req q{.target = "/api/user/me" + (k.query.empty() ? "" : "?" + k.query)};
    if (!k.header.empty()) q.headers.push_back({"authorization", k.header});
    ::testing::internal::CaptureStderr();
    http::Context c = Serve(e, q);
    std::string log = ::testing::internal::GetCapturedStderr();
    // A refusal also travels as HTTP 200; the 401 stands only in the JSON body.
    EXPECT_EQ(c.Status(), 200) << k.name;
    EXPECT_EQ(c.ResponseBody(), k.body) << k.name;
    // A request without a token is refused without a parse, so the log line is due only where a
    // token was given and refused. "expired" has a header and the refusal body, which gives true;
    // "no token" has neither header nor query, which gives false.
    bool parse_failed = k.body == refused && !(k.header.empty() && k.query.empty());
    EXPECT_EQ(log.find("middleware token.ParseToken:") != std::string::npos, parse_failed) << k.name << log;
    EXPECT_EQ(log.find(good), std::string::npos) << "a token reached the log: " << k.name;
  }
}

TEST(ApiTokenCheck, ComparesTheHeaderWithTheSettingAndRefusesAllWhenItIsUnset) {
  http::Engine e;
  e.Handle("POST", "/api/migrate/userInfo", {ApiToken, [](http::Context& c) { c.String(200, "passed"); }});
  const std::string refused = R"({"code":401,"msg":"token认证失败！"})";
  struct Case {
    const char* setting;  // nullptr: unset
    std::string header;   // empty: no header
    std::string body;
  };
  // An unset or empty setting must refuse even a request without the header, where two empty
  // strings would compare equal. The near misses differ by case, by a trailing space and by a lost
  // last character, so the comparison has to be exact.
  const std::vector<Case> cases = {
      {nullptr, "", refused},
      {nullptr, "anything", refused},
      {"", "", refused},
      {"m2m-Secret", "", refused},
      {"m2m-Secret", "m2m-secret", refused},
      {"m2m-Secret", "m2m-Secret ", refused},
      {"m2m-Secret", "m2m-Secre", refused},
      {"m2m-Secret", "m2m-Secret", "passed"},
  };
  for (const auto& k : cases) {
    if (k.setting) setenv("RELEASE_GM_API_TOKEN", k.setting, 1);
    else unsetenv("RELEASE_GM_API_TOKEN");
    testing::Req q{.method = "POST", .target = "/api/migrate/userInfo"};
    if (!k.header.empty()) q.headers.push_back({"token", k.header});
    EXPECT_EQ(Serve(e, q).ResponseBody(), k.body) << (k.setting ? k.setting : "unset") << " / " << k.header;
  }
  // The environment belongs to the whole process, so the variable is cleared for later tests.
  unsetenv("RELEASE_GM_API_TOKEN");
}

}  // namespace
}  // namespace plindor::middleware
