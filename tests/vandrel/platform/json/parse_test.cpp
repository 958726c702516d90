/*
 * Checks which texts the JSON reader accepts and what the parsed value holds. Parse wants one
 * value to fill the whole text, whereas ParseFirst takes the first value of a stream and reports
 * "EOF" when there is none. The nesting test runs on a thread of its own with a large stack.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>

#include "vandrel/platform/json/value.hpp"

namespace vandrel::json {
namespace {

TEST(Parse, StringsDecodeEscapesAndReplaceBadBytes) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {R"("\u4e2d\/\"\\\n")", "中/\"\\\n"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d x")", "\xEF\xBF\xBD x"},
      {R"("\ude00\u0041")", "\xEF\xBF\xBD" "A"},
      {"\"a\xff\"", "a\xEF\xBF\xBD"},
      {"\"\xE4\xB8\xAD\"", "中"},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
    EXPECT_EQ(v->text, c.want) << c.text;
  }
}

TEST(Parse, RejectsWhatIsNotJson) {
  for (const char* bad : {"", "[", "[1,]", "{\"a\":}", "01", "1.", ".5", "+1", "-", "1e", "tru", "\"a", "\"\x01\"",
                          "{'a':1}", "[1 2]", "\"\\x\"", "NaN", "1 2"}) {
    EXPECT_FALSE(Parse(bad).has_value()) << bad;
  }
}

// Numbers stay as their source text, so "1.50" keeps its zero. Both "b" members are counted among
// the five, since the tree does not merge repeated keys.
TEST(Parse, KeepsLiteralsAndMemberOrder) {
  auto v = Parse(R"( {"b":1.50,"a":-0,"b":1e2,"n":null,"t":true} )");
  ASSERT_TRUE(v.has_value());
  ASSERT_EQ(v->members.size(), 5u);
  EXPECT_EQ(v->members[0].value.text, "1.50");
  EXPECT_EQ(v->members[1].value.text, "-0");
  EXPECT_EQ(v->members[2].key, "b");
  EXPECT_TRUE(v->members[3].value.IsNull());
  EXPECT_TRUE(v->members[4].value.boolean);
}

TEST(Parse, FirstValueOfAStream) {
  EXPECT_EQ(ParseFirst("").error(), "EOF");
  EXPECT_EQ(ParseFirst("  \n").error(), "EOF");
  EXPECT_TRUE(ParseFirst("[1] [2]").has_value());
  EXPECT_FALSE(ParseFirst("[1").has_value());
}

// Runs `f` on a thread with a stack of `bytes`: a sanitized build spends several times the stack
// of a plain one on each level of nesting.
void OnStackOf(std::size_t bytes, std::function<void()> f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer pthread_create
  // takes, and `f` travels by address. That address stays valid because the join below waits for
  // the thread. A failed ASSERT returns here, before an unset thread could be joined.
  ASSERT_EQ(pthread_create(&thread, &attr, [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  }, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Parse, DepthLimit) {
  std::string deep(10000, '['), too_deep(10001, '[');
  deep += std::string(10000, ']');
  too_deep += std::string(10001, ']');
  // 256 << 20 is 268435456 bytes, about 26 KB for each of the 10000 accepted levels.
  OnStackOf(std::size_t{256} << 20, [&] {
    EXPECT_TRUE(Parse(deep).has_value());
    EXPECT_EQ(Parse(too_deep).error(), "exceeded max depth");
  });
}

}  // namespace
}  // namespace vandrel::json
