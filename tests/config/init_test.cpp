#include "plindor/config/init.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "plindor/config/settings.hpp"
#include "plindor/platform/log/log.hpp"
#include "tests/support/process.hpp"

namespace {

using plindor::config::Init;

// Init reads ".env" and the dictionary relative to the working folder: each case runs in a
// temporary one, with the variables Init touches cleared before and after.
class InitFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    Clear();
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    Clear();
  }
  static void Clear() {
    for (const char* v : {"JWT_SECRET", "TZ"}) ::unsetenv(v);
    ::tzset();
  }
  // Runs Init and returns the panic text, or "" when it did not panic.
  static std::string PanicOf(std::string* out = nullptr) {
    ::testing::internal::CaptureStdout();
    std::string text;
    try {
      Init(".env");
    } catch (const plindor::log::Panic& p) {
      text = p.what();
    }
    std::string stdout_text = ::testing::internal::GetCapturedStdout();
    if (out) *out = stdout_text;
    return text;
  }

  testsupport::TempDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(InitFailures, MissingDotenvPanicsAfterTheStartUpLine) {
  std::string out;
  EXPECT_EQ(PanicOf(&out), "本地环境加载失败open .env: No such file or directory");
  EXPECT_EQ(out, "当前运行环境为：linux, 加载的环境变量路径为：.env, 运行路径为：" + plindor::config::RootPtah + " \r\n");
}

TEST_F(InitFailures, MalformedDotenvNamesTheLine) {
  testsupport::WriteFile(dir_ / ".env", "# settings\nJWT_SECRET\n");
  EXPECT_EQ(PanicOf(), "本地环境加载失败.env:2: expected KEY=VALUE");
}

// An empty key, and the key once shipped in .env.example, which anyone could sign tokens with.
TEST_F(InitFailures, EmptyOrPublishedJwtSecretIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* line : {"JWT_SECRET=\n", "JWT_SECRET=dev-only-change-me\n", "JWT_SECRET=\" dev-only-change-me\"\n"}) {
    SCOPED_TRACE(line);
    testsupport::WriteFile(dir_ / ".env", std::string(line) + "OTHER=1\n");
    EXPECT_EXIT(Init(".env"), ::testing::ExitedWithCode(1), "level=fatal msg=.*JWT_SECRET");
  }
}

TEST(JwtSecretCheck, RefusesTheExampleWithBlanksAroundItAndWarnsOfShortKeys) {
  const std::string example = "dev-only-change-me";
  struct Case {
    std::string key;
    bool fatal, warns;
  } cases[] = {
      {"", true, false},
      {example, true, false},
      {" " + example, true, false},
      {"\t" + example + " \r\n", true, false},
      {"dev-only-change-me!", false, true},
      {"x", false, true},
      {std::string(31, 'k'), false, true},
      {std::string(32, 'k'), false, false},
      {"  " + std::string(32, 'k'), false, false},
  };
  for (const auto& k : cases) {
    auto v = plindor::config::CheckJwtSecret(k.key);
    EXPECT_EQ(!v.fatal.empty(), k.fatal) << "[" << k.key << "]";
    EXPECT_EQ(!v.warning.empty(), k.warns) << "[" << k.key << "]";
    for (const std::string& text : {v.fatal, v.warning}) {
      if (!text.empty()) {
        EXPECT_TRUE(text.starts_with("JWT_SECRET ")) << text;
      }
    }
  }
}

TEST_F(InitFailures, MissingDictionaryPanicsAfterTheKeyAndZoneAreSet) {
  testsupport::WriteFile(dir_ / ".env", "JWT_SECRET=only-in-dotenv\n");
  EXPECT_EQ(PanicOf(), "翻译文件加载失败open manifest/locales/zh-cn.yaml: No such file or directory");
  EXPECT_EQ(plindor::config::JwtSecret(), "only-in-dotenv");
  ASSERT_NE(std::getenv("TZ"), nullptr);
  EXPECT_STREQ(std::getenv("TZ"), "Asia/Shanghai");
}

TEST_F(InitFailures, UnparsableDictionaryPanicsWithTheParserText) {
  testsupport::WriteFile(dir_ / ".env", "JWT_SECRET=k\n");
  testsupport::WriteFile(dir_ / "manifest/locales/zh-cn.yaml", "Tag: {unclosed\n");
  std::string text = PanicOf();
  EXPECT_TRUE(text.starts_with("翻译文件加载失败manifest/locales/zh-cn.yaml: yaml-cpp: error at line")) << text;
}

}  // namespace
