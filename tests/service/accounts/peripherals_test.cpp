// The partner hand-out of redeem codes through its route: the form's checks, a fixed code per
// open id, and the used-up answer once the batch has none left.
#include "plindor/api/accounts/peripherals.hpp"

#include "plindor/middleware/token.hpp"
#include "plindor/schema/model/redeem_code.hpp"
#include "plindor/schema/model/redeem_peripherals_received.hpp"
#include "tests/middleware/chain.hpp"
#include "tests/service/admin_databases.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>

namespace plindor::service {
namespace {

// Sends requests through an engine holding the real route, the token check first and then the
// handler, so the tests see the answers a partner would get. Codes are put into the back-end
// database directly, and both the handler and the final count work on that state.
class PeripheralsRoute : public AdminDatabases {
 protected:
  void SetUp() override {
    AdminDatabases::SetUp();
    setenv("RELEASE_GM_API_TOKEN", "m2m-Secret", 1);
    engine.Handle("POST", "/api/peripherals/receiveCdk", {middleware::ApiToken, api::PeripheralsReceiveCdk});
  }
  void TearDown() override {
    unsetenv("RELEASE_GM_API_TOKEN");
    AdminDatabases::TearDown();
  }
  // Adds one code to the batch named by sn; calling it again with the same sn makes the batch
  // larger. A failed insert ends only this helper, not the test that called it.
  void Code(const std::string& sn, const std::string& cdk) {
    model::RedeemCode c;
    c.Sn = sn;
    c.Name = "badge";
    c.Cdk = cdk;
    c.Date = "2025-03-01";
    c.Operator = "op";
    c.CreatedAt = 1700000000;
    ASSERT_TRUE(Backend().RedeemCode().Create(c));
  }
  // The HTTP status is expected to be 200 even for a refusal, so callers judge the outcome by the
  // code inside the JSON body.
  boost::json::object Ask(const std::string& body, const std::string& token = "m2m-Secret") {
    middleware::testing::Req q{.method = "POST", .target = "/api/peripherals/receiveCdk", .body = body};
    q.headers.push_back({"Content-Type", "application/json"});
    q.headers.push_back({"token", token});
    auto c = middleware::testing::Serve(engine, q);
    EXPECT_EQ(c.Status(), 200);
    return boost::json::parse(c.ResponseBody()).as_object();
  }
  http::Engine engine;
};

TEST_F(PeripheralsRoute, HandsOutOneCodePerOpenIdUntilTheBatchIsUsedUp) {
  Code("S1", "AAA");
  Code("S1", "BBB");
  auto first = Ask(R"({"sn":"S1","openId":"openid-0001"})");
  ASSERT_EQ(first["code"].as_int64(), 0) << first;
  EXPECT_EQ(first["msg"].as_string(), "OK");
  EXPECT_EQ(first["data"].as_object()["sn"].as_string(), "S1");
  // A repeated ask must return the same code without using up another. The batch has two codes, so
  // if this ask took the second one, the next open id would already get the used-up answer.
  EXPECT_EQ(Ask(R"({"sn":"S1","openId":"openid-0001"})")["data"], first["data"]);
  auto second = Ask(R"({"sn":"S1","openId":"openid-0002"})");
  ASSERT_EQ(second["code"].as_int64(), 0) << second;
  EXPECT_NE(second["data"].as_object()["cdk"], first["data"].as_object()["cdk"]);
  auto none = Ask(R"({"sn":"S1","openId":"openid-0003"})");
  EXPECT_EQ(none["code"].as_int64(), 101);
  EXPECT_EQ(none["msg"].as_string(), "兑换码已用尽");
  // A batch that has no codes at all is answered like one that has run out.
  EXPECT_EQ(Ask(R"({"sn":"S2","openId":"openid-0003"})")["code"].as_int64(), 101);
}

TEST_F(PeripheralsRoute, RefusesBadFormsAndAWrongToken) {
  // The batch has a code to give, so the refusals below cannot be mistaken for the used-up answer.
  Code("S1", "AAA");
  struct Case {
    std::string body, msg;
  } cases[] = {
      {R"({"sn":"","openId":"openid-0001"})", "活动编号不能为空！"},
      {R"({"sn":"S1","openId":"1234567"})", "openid不能为空或无效！"},
      {R"({"sn":"S1"})", "openid不能为空或无效！"},
  };
  for (const auto& k : cases) {
    auto r = Ask(k.body);
    EXPECT_EQ(r["code"].as_int64(), 40001) << k.body;
    // Searches the whole serialized answer, so the check does not depend on which field carries
    // the message. Boost.JSON writes UTF-8 text unescaped, which lets the Chinese text match as it
    // stands.
    EXPECT_NE(boost::json::serialize(r).find(k.msg), std::string::npos) << r;
  }
  // The form is valid here, so only the token can cause the refusal.
  auto refused = Ask(R"({"sn":"S1","openId":"openid-0001"})", "wrong");
  EXPECT_EQ(refused["code"].as_int64(), 401);
  EXPECT_EQ(refused["msg"].as_string(), "token认证失败！");
  // Nothing was handed out by the refused asks.
  EXPECT_EQ(*Backend().RedeemPeripheralsReceived().Count(), 0);
}

}  // namespace
}  // namespace plindor::service
