#include "plindor/config/locales.hpp"
#include "plindor/platform/bind/texts.hpp"

#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace {

using plindor::config::LoadLocales;
using plindor::config::T;
using plindor::config::TextOr;

class LocalesTest : public ::testing::Test {
 protected:
  void Load(const std::string& yaml) {
    testsupport::WriteFile(dir_ / "dict.yaml", yaml);
    auto r = LoadLocales(dir_ / "dict.yaml");
    ASSERT_TRUE(r) << r.error().message;
  }
  testsupport::TempDir dir_;
};

TEST_F(LocalesTest, DottedLookUps) {
  Load(R"(
Tag:
  Valid:
    required: 不能为空
    max: 5
    quoted: "7"
Field:
  UserName: 用户名
a: plain text
UserName: 顶层用户名
list: [x, y]
)");
  struct Case {
    const char* key;
    const char* want;
  } cases[] = {
      {"Tag.Valid.required", "不能为空"},
      {"Field.UserName", "用户名"},
      {"Field.Missing", "Missing"},
      {"Tag.Valid.absent", "absent"},
      {"Tag.Valid.max", "max"},       // a number is not a text
      {"Tag.Valid.quoted", "7"},      // a quoted number is
      {"Tag.Valid", "Valid"},         // a map is not a text
      {"a.b", "a"},                   // a text where a map should be
      {"list.x", "list"},
      {"Nope.UserName", "顶层用户名"},  // a missing level is skipped
      {"a", "plain text"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(T(c.key), c.want) << c.key;
}

TEST_F(LocalesTest, ANonTextKeyOnTheWayYieldsEmpty) {
  Load("1: one\nTag:\n  Valid:\n    required: 不能为空\nname: x\n");
  EXPECT_EQ(T("Tag.Valid.required"), "");
  EXPECT_EQ(T("name"), "x");  // the last part is looked up directly
}

TEST_F(LocalesTest, WithoutTagTheRuleNameStands) {
  Load("Field:\n  UserName: 用户名\n");
  EXPECT_EQ(T("Tag.Valid.required"), "required");
}

TEST_F(LocalesTest, AFailedLoadKeepsTheDictionaryAndNamesTheFile) {
  Load("Tag:\n  Valid:\n    required: 不能为空\n");
  struct Case {
    std::string file, content, want_prefix;
  } cases[] = {
      {"bad.yaml", "Tag: [unclosed\n", dir_ / "bad.yaml" + ": yaml-cpp: error at line"},
      {"list.yaml", "- a\n- b\n", dir_ / "list.yaml" + ": the top level is not a mapping"},
      {"", "", "open " + (dir_ / "absent.yaml") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string path = c.file.empty() ? dir_ / "absent.yaml" : dir_ / c.file;
    if (!c.file.empty()) testsupport::WriteFile(path, c.content);
    auto r = LoadLocales(path);
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(r.error().message.starts_with(c.want_prefix)) << r.error().message;
    EXPECT_EQ(T("Tag.Valid.required"), "不能为空");
  }
}

TEST(ShippedDictionary, LoadsWithTheValidationRuleTexts) {
  auto r = LoadLocales(std::string(PLINDOR_SOURCE_DIR) + "/manifest/locales/zh-cn.yaml");
  ASSERT_TRUE(r) << r.error().message;
  for (const char* rule : {"required", "min", "max", "len", "oneof", "email"}) {
    std::string text = T(std::string("Tag.Valid.") + rule);
    EXPECT_NE(text, rule) << rule;
    EXPECT_FALSE(text.empty()) << rule;
  }
  EXPECT_EQ(T("Tag.Valid.required"), "不能为空");
  EXPECT_EQ(TextOr("Login.PasswordQueueBusy", "x"), "服务器繁忙：登录等待密码校验已超过{seconds}秒，请稍后重试");
  EXPECT_EQ(TextOr("Login.Missing", "the code's own"), "the code's own");
  EXPECT_EQ(TextOr("Login", "not a text"), "not a text");
}

// The shipped dictionary fills the binder's refusal texts in Chinese; a dictionary without them
// (or with only some) leaves the binder's own texts where it says nothing.
TEST_F(LocalesTest, TheBindEntriesFillTheBinderTexts) {
  auto r = LoadLocales(std::string(PLINDOR_SOURCE_DIR) + "/manifest/locales/zh-cn.yaml");
  ASSERT_TRUE(r) << r.error().message;
  auto texts = plindor::bind::CurrentTexts();
  using plindor::bind::Fill;
  EXPECT_EQ(Fill(texts->not_type, {{"key", "server_id"}, {"type", texts->Type("a 64-bit integer")}}),
            "参数\"server_id\"不是64位整数");
  EXPECT_EQ(Fill(texts->out_of_range, {{"key", "eventId"}, {"type", texts->Type("a 32-bit integer")}}),
            "参数\"eventId\"超出32位整数的范围");
  EXPECT_EQ(Fill(texts->rule_failed, {{"field", texts->Field("UserName")}, {"rule", texts->Rule("required")}}),
            "用户名不能为空");
  EXPECT_EQ(Fill(texts->rules_failed, {{"form", "LoginReq"}, {"fields", "用户名不能为空"}}), "用户名不能为空");
  for (const char* type : {"a text", "a flag", "a number", "an object", "a list", "a value", "a date", "null"})
    EXPECT_NE(texts->Type(type), type) << type;
  for (const std::string* text : {&texts->not_utf8, &texts->wrong_json, &texts->no_boundary, &texts->bad_escape,
                                  &texts->bad_multipart})
    EXPECT_EQ(text->find("key \""), std::string::npos) << *text;

  Load("Bind:\n  NotType: '{key}不是{type}'\n  Type:\n    int64: 整数\n");
  texts = plindor::bind::CurrentTexts();
  EXPECT_EQ(texts->not_type, "{key}不是{type}");
  EXPECT_EQ(texts->Type("a 64-bit integer"), "整数");
  EXPECT_EQ(texts->out_of_range, plindor::bind::Texts{}.out_of_range);
  EXPECT_EQ(texts->Type("a text"), "a text");
  Load("Field:\n  UserName: 用户名\n");
  EXPECT_EQ(plindor::bind::CurrentTexts()->not_type, plindor::bind::Texts{}.not_type);
}

}  // namespace
