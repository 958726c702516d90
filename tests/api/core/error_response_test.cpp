/*
 * Checks the exact JSON that ErrorResponse builds for failed requests. The fixture writes a small
 * dictionary file and loads it through config::LoadLocales, and the rows then pass hand-built
 * BindErrors through ErrorResponse and utility::ToJson. Whole strings are compared, so the order
 * of the members and the absence of an empty "error" count too.
 */
#include "plindor/api/core/error_response.hpp"

#include "plindor/config/locales.hpp"
#include "tests/support/process.hpp"

#include <gtest/gtest.h>

namespace plindor::api {
namespace {

using bind::BindError;

class ErrorResponseTest : public ::testing::Test {
 protected:
  // The ASSERT inside returns from Load only; after a failed load the calling test goes on and its
  // rows fail in turn.
  void Load(const std::string& yaml) {
    testsupport::WriteFile(dir / "dict.yaml", yaml);
    ASSERT_TRUE(config::LoadLocales(dir / "dict.yaml"));
  }
  testsupport::TempDir dir;
};

// "msg" is the field's text followed directly by the rule's: 密码 and 不能为空 give 密码不能为空. A field or
// rule that the dictionary lacks stands under its own name, hence "ServerIdgte". With two failures
// only the first listed is named, and with none to name the general text is used.
TEST_F(ErrorResponseTest, AnswersWithTheDictionaryTextsOfTheFirstFailure) {
  Load("Tag:\n  Valid:\n    required: 不能为空\n    max: 超过最大限制\nField:\n  Password: 密码\n  UserName: 用户名\n");
  struct Case {
    std::string name;
    BindError error;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"known field and rule",
       {BindError::Kind::Fields, {{"Password", "required"}}, "Password is required"},
       R"({"code":40001,"msg":"密码不能为空","error":"Password is required"})"},
      {"first in declaration order",
       {BindError::Kind::Fields, {{"UserName", "max"}, {"Password", "required"}}, "two failures"},
       R"({"code":40001,"msg":"用户名超过最大限制","error":"two failures"})"},
      {"texts missing from the dictionary",
       {BindError::Kind::Fields, {{"ServerId", "gte"}}, "ServerId gte"},
       R"({"code":40001,"msg":"ServerIdgte","error":"ServerId gte"})"},
      {"nothing to name", {BindError::Kind::Fields, {{"", ""}}, ""}, R"({"code":40001,"msg":"参数错误"})"},
      {"no field listed", {BindError::Kind::Fields, {}, "odd"}, R"({"code":40001,"msg":"参数错误","error":"odd"})"},
      {"wrong JSON type",
       {BindError::Kind::JsonType, {}, "json: cannot unmarshal string into field id of type int64"},
       R"({"code":40001,"msg":"JSON类型不匹配","error":"json: cannot unmarshal string into field id of type int64"})"},
      {"malformed body",
       {BindError::Kind::Other, {}, "unexpected end of JSON input"},
       R"({"code":40001,"msg":"参数错误","error":"unexpected end of JSON input"})"},
  };
  for (const auto& k : cases) EXPECT_EQ(utility::ToJson(ErrorResponse(k.error)), k.json) << k.name;
}

// Passes a plain Error instead of a BindError: its message is not used for "msg", which keeps the
// general text.
TEST_F(ErrorResponseTest, ACheckFailureGoesInTheErrorMember) {
  EXPECT_EQ(utility::ToJson(ErrorResponse(Error("玩家ID不能为空"))),
            R"({"code":40001,"msg":"参数错误","error":"玩家ID不能为空"})");
}

}  // namespace
}  // namespace plindor::api
