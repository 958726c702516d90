// The test side of the migration check against a stand-in release back end: who may ask, what
// is sent, and how each kind of answer is read.
#include "plindor/service/accounts/migrate_exchange.hpp"

#include "tests/support/http_double.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace plindor::service {
namespace {

// Sets up a debug back end with a token and the address of an HTTP double that plays the release
// back end. The double replies with status 500 every time, so any answer read correctly was read
// from the body and not from the status.
class MigrateVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ADMIN_MODE", "debug", 1);
    setenv("RELEASE_GM_API_TOKEN", "tok", 1);
    setenv("MT_RELEASE_GM_API", peer_.url().c_str(), 1);
  }
  void TearDown() override {
    for (const char* k : {"ADMIN_MODE", "RELEASE_GM_API_TOKEN", "MT_RELEASE_GM_API"}) unsetenv(k);
  }
  // Platform 3 makes the check use the address in MT_RELEASE_GM_API, which SetUp points at the
  // double. The player id 42 is what the request body is compared with later.
  static MigrateVerifyAnswer Ask(std::int64_t platform = 3) {
    forms::CompatibilityTestVerifyReq req;
    req.ProduceUserId = 42;
    req.Service = platform;
    return CompatibilityTestVerify(req);
  }

  // Declared before peer_ because the handler reads it: members are destroyed in reverse order, so
  // the string outlives the server that uses it.
  std::string body_;
  testsupport::HttpDouble peer_{[this](const testsupport::RecordedRequest&) {
    return testsupport::Reply{.status = 500, .body = body_};
  }};
};

// The comparison is exact. An empty mode and "Debug" with a capital are refused alike, while
// "release" has a message of its own. The refusal has to come before any request, so the double
// must have recorded none.
TEST_F(MigrateVerify, OnlyADebugBackEndAsks) {
  for (auto [mode, text] : {std::pair<const char*, const char*>{"release", "正式服不允许操作！"},
                            {"", "仅测试服(ADMIN_MODE=debug)允许该操作！"},
                            {"Debug", "仅测试服(ADMIN_MODE=debug)允许该操作！"}}) {
    setenv("ADMIN_MODE", mode, 1);
    auto answer = Ask();
    ASSERT_TRUE(std::holds_alternative<forms::Resp>(answer)) << mode;
    EXPECT_EQ(std::get<forms::Resp>(answer).Code, 1);
    EXPECT_EQ(std::get<forms::Resp>(answer).Msg, text);
  }
  EXPECT_TRUE(peer_.Requests().empty());
}

// A peer's error text is appended to the common prefix, but its msg is not passed on: the 401 case
// yields the bare prefix. Bodies that cannot be read give a BindError, and a wrong type, such as a
// code sent as "0", is told apart by the JsonType kind.
TEST_F(MigrateVerify, ReadsThePeersAnswerWhateverItsStatus) {
  struct Case {
    std::string body;
    int code;  // -1: a failure for the common error answer
    std::string msg;
    bind::BindError::Kind kind = bind::BindError::Kind::Other;
  } cases[] = {
      {R"({"code":0,"data":{"accId":7,"openid":"x"},"msg":"OK"})", 0, "OK"},
      {R"({"code":401,"msg":"token认证失败！"})", 40001, "查询出错:"},
      {R"({"code":40001,"msg":"GetDBByUserId err","error":"用户不存在"})", 40001, "查询出错:用户不存在"},
      {"null", 40001, "未解析到玩家信息！"},
      {"", -1, "", bind::BindError::Kind::Other},
      {R"({"code":"0"})", -1, "", bind::BindError::Kind::JsonType},
      {R"({"code":0,"data":{"accId":"seven"}})", -1, "", bind::BindError::Kind::JsonType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    body_ = c.body;
    auto answer = Ask();
    if (c.code < 0) {
      ASSERT_TRUE(std::holds_alternative<bind::BindError>(answer));
      EXPECT_EQ(std::get<bind::BindError>(answer).kind, c.kind);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<utility::Response>(answer));
    const auto& r = std::get<utility::Response>(answer);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.msg, c.msg);
    EXPECT_TRUE(r.error.empty());
    if (c.code == 0) {
      EXPECT_EQ(r.data->at("accId"), 7);
      EXPECT_EQ(r.data->at("has"), true);
    }
  }
  auto sent = peer_.Requests().front();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/api/migrate/userInfo");
  EXPECT_EQ(sent.Header("token"), "tok");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  EXPECT_EQ(sent.body, R"({"player_id":42})");
  EXPECT_EQ(peer_.Requests().size(), std::size(cases));  // once each, no retry
}

// Only the address for platform 3 is set by the fixture, so this relies on the other variable
// being absent from the environment. The failure must come back as a value with a message.
TEST_F(MigrateVerify, AnUnsetPeerAddressIsATransportError) {
  auto answer = Ask(4);  // VV_RELEASE_GM_API is not set: the bare path
  ASSERT_TRUE(std::holds_alternative<bind::BindError>(answer));
  EXPECT_FALSE(std::get<bind::BindError>(answer).message.empty());
}

}  // namespace
}  // namespace plindor::service
