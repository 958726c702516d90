#include "plindor/platform/cache/byte_lru.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace plindor::cache {
namespace {

std::shared_ptr<const std::string> Value(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// Keys of one byte: each entry counts its value's bytes plus 2.
TEST(ByteLru, GivesUpTheLeastRecentlyUsedPastItsBound) {
  ByteLru<std::string> lru(30);
  lru.Keep("a", Value("a"), 8);
  lru.Keep("b", Value("b"), 8);
  lru.Keep("c", Value("c"), 8);
  EXPECT_EQ(lru.Bytes(), 30u);  // exactly the bound: all kept
  ASSERT_NE(lru.Find("a"), nullptr);  // "a" is now the most recently used

  lru.Keep("d", Value("d"), 8);  // past the bound: "b", the least recently used, goes
  EXPECT_EQ(lru.Find("b"), nullptr);
  EXPECT_EQ(*lru.Find("a"), "a");
  EXPECT_EQ(*lru.Find("c"), "c");
  EXPECT_EQ(*lru.Find("d"), "d");
  EXPECT_EQ(lru.Bytes(), 30u);

  // One large entry gives up as many as it needs room for, least recently used first ("a", then "c").
  lru.Keep("e", Value("e"), 18);
  EXPECT_EQ(lru.Size(), 2u);
  EXPECT_EQ(lru.Find("c"), nullptr);
  EXPECT_EQ(lru.Find("a"), nullptr);
  EXPECT_EQ(*lru.Find("d"), "d");
  EXPECT_EQ(lru.Bytes(), 30u);
}

TEST(ByteLru, AKeyKeptAgainReplacesItsEntryAndATooLargeOneIsNotKept) {
  ByteLru<std::string> lru(30);
  lru.Keep("a", Value("old"), 8);
  std::shared_ptr<const std::string> handed = lru.Find("a");
  lru.Keep("a", Value("new"), 12);
  EXPECT_EQ(*lru.Find("a"), "new");
  EXPECT_EQ(lru.Bytes(), 14u);  // counted once, at its new size
  EXPECT_EQ(*handed, "old");    // what was handed out stays valid

  // Past the whole bound, counting the key: not kept, and the stale entry goes with it.
  lru.Keep("a", Value("huge"), 29);
  EXPECT_EQ(lru.Find("a"), nullptr);
  EXPECT_EQ(lru.Bytes(), 0u);
  lru.Keep("b", Value("b"), 28);
  EXPECT_EQ(lru.Bytes(), 30u);
}

}  // namespace
}  // namespace plindor::cache
