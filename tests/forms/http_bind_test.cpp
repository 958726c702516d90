/*
 * Sends requests built in memory through the form binders and compares what comes back with what a
 * route should answer. Make builds the request context; Handle binds it, runs the form's own check
 * where there is one and turns the first error into the JSON envelope. The first test compares the
 * start of that envelope, while the second calls the loose binders directly and looks at the key
 * of the error. The locale file has to load before either test runs.
 */
#include "plindor/api/core/error_response.hpp"
#include "plindor/config/locales.hpp"
#include "plindor/forms/checker.hpp"
#include "plindor/forms/core.hpp"
#include "plindor/forms/dash.hpp"
#include "plindor/forms/feature.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/utility/serializer.hpp"

#include <gtest/gtest.h>

namespace {

namespace f = plindor::forms;
using plindor::http::Context;
using plindor::http::Request;

// The query is moved into raw_query first and the target is then built from there, because the
// parameter has been moved from by that point. An empty content_type adds no header at all, which
// is how the GET cases are sent.
Context Make(std::string method, std::string query, std::string content_type, std::string body) {
  Request r;
  r.method = std::move(method);
  r.raw_query = std::move(query);
  r.target = "/api/x?" + r.raw_query;
  if (!content_type.empty()) r.headers.Add("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return Context(std::move(r));
}

// What a handler answers: the error envelope when binding or the form's check fails, else "".
template <class Form>
std::string Handle(const Context& c, std::optional<plindor::bind::BindError> (*bind)(const Context&, Form&)) {
  Form form;
  auto err = bind(c, form);
  // A form without a check of its own drops this branch at compile time. The check runs only on a
  // form that bound, so a binding error is never replaced by a complaint about half-filled fields.
  if constexpr (f::Checker<Form>) {
    if (!err) err = form.Check();
  }
  return err ? plindor::utility::ToJson(plindor::api::ErrorResponse(*err)) : "";
}

class HttpBind : public ::testing::Test {
 protected:
  // The path is relative, so the tests must be started from the directory that holds manifest.
  static void SetUpTestSuite() { ASSERT_TRUE(plindor::config::LoadLocales("manifest/locales/zh-cn.yaml")); }
};

TEST_F(HttpBind, AnswersOfFailedBindingsAndChecks) {
  // Two cases set query and body against each other. With player_id=3 in the query and {} as the
  // body, BindQuery passes, so the query alone was enough; with 3 in the query and 0 in the body,
  // BindJSON fails the check, so the body's value was the one used.
  struct Case {
    const char* name;
    // Filled while the array is built, so every request has been handled before the loop compares
    // the first one.
    std::string got;
    std::string want;  // a fragment of the envelope; "" when the handler goes on
  } cases[] = {
      {"login without password",
       Handle<f::UserLoginReq>(Make("POST", "", "application/json", R"({"user_name":"u"})"), f::Bind),
       R"({"code":40001,"msg":"密码不能为空","error":)"},
      {"login with a long name",
       Handle<f::UserLoginReq>(
           Make("POST", "", "application/json", R"({"user_name":"1234567890123456789012345678901","password":"p"})"),
           f::Bind),
       R"({"code":40001,"msg":"用户名超过最大限制","error":)"},
      {"login by form fields", Handle<f::UserLoginReq>(
                                   Make("POST", "", "application/x-www-form-urlencoded", "user_name=u&password=p"),
                                   f::Bind),
       ""},
      {"text for an integer",
       Handle<f::AdminUserEditReq>(Make("POST", "", "application/json", R"({"id":"1"})"), f::Bind),
       R"({"code":40001,"msg":"JSON类型不匹配","error":)"},
      {"malformed body", Handle<f::AdminUserEditReq>(Make("POST", "", "application/json", "{"), f::Bind),
       R"({"code":40001,"msg":"参数错误","error":)"},
      {"query overflow", Handle<f::AdminLogViewReq>(Make("GET", "id=99999999999999999999", "", ""), f::Bind),
       R"({"code":40001,"msg":"参数错误","error":)"},
      {"check failure", Handle<f::AdminLogViewReq>(Make("GET", "id=0", "", ""), f::Bind),
       R"({"code":40001,"msg":"参数错误","error":"记录ID不能为空"})"},
      {"range check", Handle<f::AdminLogListReq>(Make("GET", "created_at[]=5", "", ""), f::Bind),
       R"({"code":40001,"msg":"参数错误","error":"生成时间必须选择一个区间或者留空"})"},
      {"query binding of a POST", Handle<f::MigrateUserInfoReq>(Make("POST", "player_id=3", "application/json", "{}"),
                                                               f::BindQuery),
       ""},
      {"JSON binding whatever the content type",
       Handle<f::MigrateUserInfoReq>(Make("POST", "player_id=3", "text/plain", R"({"player_id":0})"), f::BindJSON),
       R"({"code":40001,"msg":"参数错误","error":"玩家ID不能为空"})"},
      {"required player id", Handle<f::PlayerAttrGetReq>(Make("GET", "playerid=", "", ""), f::Bind),
       R"({"code":40001,"msg":"玩家ID不能为空","error":)"},
  };
  for (const auto& c : cases) {
    // An empty want needs its own comparison: starts_with("") holds for any string and would let
    // an unexpected error pass.
    if (c.want.empty()) {
      EXPECT_EQ(c.got, "") << c.name;
    } else {
      EXPECT_TRUE(c.got.starts_with(c.want)) << c.name << ": " << c.got;
    }
  }
}

// The routes that go on with whatever bound still refuse a value that does not read, naming its
// key; an absent or empty one, a failed rule or a malformed query leaves them going.
TEST_F(HttpBind, LooseBindingRefusesOnlyValuesThatDoNotRead) {
  struct Case {
    const char* name;
    std::optional<plindor::bind::BindError> got;
    const char* key;  // nullptr: the handler goes on; "": the body as a whole is refused
  };
  auto report = [](const char* query) {
    f::GrandmasterReportReq form;
    return f::BindQueryLoosely(Make("GET", query, "", ""), form);
  };
  auto login = [](const char* query) {
    f::LoginlogReq form;
    return f::BindQueryLoosely(Make("GET", query, "", ""), form);
  };
  auto player = [](const char* query) {
    f::PlayerAttrGetReq form;
    return f::BindLoosely(Make("GET", query, "", ""), form);
  };
  // Takes a std::string, unlike the query lambdas, because the deeply nested body is put together
  // at run time. Its 40 opening and 40 closing brackets balance, so the depth alone gets it
  // refused, while the truncated body before it is let through.
  auto posted = [](std::string body) {
    f::PlayerAttrGetReq form;
    return f::BindLoosely(Make("POST", "", "application/json", std::move(body)), form);
  };
  const Case cases[] = {
      {"a day", report("day=2024-03-05&endDay=2024/3/6 10:00"), nullptr},
      {"empty and absent days", report("day=&server_id="), nullptr},
      {"a day that does not read", report("day=x"), "day"},
      {"an end day of no calendar", report("endDay=2024-02-30"), "endDay"},
      {"a server that does not read", report("server_id=x"), "server_id"},
      {"an event id out of range", login("day=2024-03-01&eventId=99999999999"), "eventId"},
      {"a malformed escape", report("channel_id=%zz"), nullptr},
      {"a failed rule", player("playerid="), nullptr},
      {"a malformed body", posted(R"({"playerid":)"), nullptr},
      // Nothing of such a body is read: the handler would go on with an empty form.
      {"a body nested too deep",
       posted(R"({"playerid":1,"x":)" + std::string(40, '[') + std::string(40, ']') + "}"), ""},
  };
  for (const Case& c : cases) {
    // The null key has to be handled before anything below, which compares with the key and
    // dereferences it. The message is streamed only when the expectation fails, so an empty
    // optional is not read here.
    if (!c.key) {
      EXPECT_FALSE(c.got) << c.name << ": " << c.got->message;
      continue;
    }
    // Fatal on purpose: the next lines read through the optional.
    ASSERT_TRUE(c.got) << c.name;
    EXPECT_EQ(c.got->key, c.key) << c.name;
    // A refusal of the whole body has no key to look for; otherwise the message must hold the key
    // in double quotes, such as "day".
    if (*c.key) {
      EXPECT_NE(c.got->message.find(std::string("\"") + c.key + "\""), std::string::npos) << c.got->message;
    }
  }
}

}  // namespace
