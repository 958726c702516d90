#include "plindor/config/locales.hpp"

#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace {

using plindor::config::LoadLocales;
using plindor::config::T;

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
}

}  // namespace
