#include "plindor/config/dotenv.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "plindor/config/env.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

namespace {

using plindor::config::DotenvEntries;
using plindor::config::LoadDotenv;
using plindor::config::ParseDotenv;

TEST(ParseDotenv, LineForms) {
  struct Case {
    const char* text;
    DotenvEntries want;
  } cases[] = {
      {"A=1", {{"A", "1"}}},
      {"A=1\nB=2\n", {{"A", "1"}, {"B", "2"}}},
      {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"\xEF\xBB\xBF" "A=1", {{"A", "1"}}},
      {"\n# comment\n   # indented comment\n\nA=1", {{"A", "1"}}},
      {"  A  =  spaced value  ", {{"A", "spaced value"}}},
      {"export A=1\nexport\tB=2", {{"A", "1"}, {"B", "2"}}},
      {"exported=1", {{"exported", "1"}}},
      {"A=", {{"A", ""}}},
      {"A=1 # trailing comment", {{"A", "1"}}},
      {"A= # only a comment", {{"A", ""}}},
      {"A=p#ss", {{"A", "p#ss"}}},
      {"A=#x", {{"A", "#x"}}},
      {"A=x=y=z", {{"A", "x=y=z"}}},
      {"DSN=u:p@tcp(127.0.0.1:33061)/db?charset=utf8mb4&parseTime=True&loc=Local",
       {{"DSN", "u:p@tcp(127.0.0.1:33061)/db?charset=utf8mb4&parseTime=True&loc=Local"}}},
      {"A=\"quoted # not a comment\"", {{"A", "quoted # not a comment"}}},
      {"A=\"esc \\n \\t \\\" \\\\ \\$ \\q\"", {{"A", "esc \n \t \" \\ $ \\q"}}},
      {"A='single \\n $HOME \"x\"'", {{"A", "single \\n $HOME \"x\""}}},
      {"A=\"x\"   # comment after quotes", {{"A", "x"}}},
      {"A=\"  kept  \"", {{"A", "  kept  "}}},
      {"A=''", {{"A", ""}}},
      {"A=$OTHER", {{"A", "$OTHER"}}},
      {"A=1\nA=2", {{"A", "1"}, {"A", "2"}}},
      {"my.key_2=v", {{"my.key_2", "v"}}},
  };
  for (const auto& c : cases) {
    auto got = ParseDotenv(c.text, ".env");
    ASSERT_TRUE(got) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseDotenv, MalformedLinesNameFileAndLineButNotTheValue) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"A=1\nJUST_A_SECRET_WORD", ".env:2: expected KEY=VALUE"},
      {"=value", ".env:1: invalid variable name"},
      {"1A=x", ".env:1: invalid variable name"},
      {"MY KEY=x", ".env:1: invalid variable name"},
      {"export =x", ".env:1: invalid variable name"},
      {"\n\nA=\"open secret", ".env:3: unterminated double-quoted value"},
      {"A='open", ".env:1: unterminated single-quoted value"},
      {"A=\"x\"y", ".env:1: unexpected text after the closing quote"},
  };
  for (const auto& c : cases) {
    auto got = ParseDotenv(c.text, ".env");
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message, c.want) << c.text;
  }
}

// Each case works on variables of its own, removed afterwards.
class LoadDotenvTest : public ::testing::Test {
 protected:
  std::string Var(const std::string& base) {
    std::string name = testsupport::UniqueName("DOTENV_" + base);
    vars_.push_back(name);
    return name;
  }
  void TearDown() override {
    for (const auto& v : vars_) ::unsetenv(v.c_str());
  }
  std::string Get(const std::string& name) { return plindor::config::Getenv(name.c_str()); }

  testsupport::TempDir dir_;
  std::vector<std::string> vars_;
};

TEST_F(LoadDotenvTest, EnvironmentWinsEmptyCountsAsUnsetLastLineWins) {
  auto set = Var("SET"), empty = Var("EMPTY"), fresh = Var("FRESH"), twice = Var("TWICE"), blank = Var("BLANK");
  ::setenv(set.c_str(), "from-env", 1);
  ::setenv(empty.c_str(), "", 1);
  testsupport::WriteFile(dir_ / ".env", set + "=from-file\n" + empty + "=filled\n" + fresh + "=new\n" + twice +
                                            "=first\n" + twice + "=second\n" + blank + "=\n");
  ASSERT_TRUE(LoadDotenv(dir_ / ".env"));
  EXPECT_EQ(Get(set), "from-env");
  EXPECT_EQ(Get(empty), "filled");
  EXPECT_EQ(Get(fresh), "new");
  EXPECT_EQ(Get(twice), "second");
  EXPECT_EQ(std::getenv(blank.c_str()), nullptr);
}

TEST_F(LoadDotenvTest, AMalformedFileSetsNothing) {
  auto first = Var("FIRST");
  testsupport::WriteFile(dir_ / ".env", first + "=1\nbroken line\n");
  auto r = LoadDotenv(dir_ / ".env");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, dir_ / ".env" + ":2: expected KEY=VALUE");
  EXPECT_EQ(std::getenv(first.c_str()), nullptr);
}

TEST_F(LoadDotenvTest, MissingOrUnreadableFile) {
  auto r = LoadDotenv(dir_ / "absent.env");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "open " + (dir_ / "absent.env") + ": No such file or directory");
  r = LoadDotenv(dir_.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "read " + dir_.path() + ": Is a directory");
}

}  // namespace
