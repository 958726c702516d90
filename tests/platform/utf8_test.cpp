#include "plindor/platform/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using plindor::CharacterStart;
using plindor::FirstCharacters;

// "a", "é" (2 bytes), "中" (3), "😀" (4): characters start at bytes 0, 1, 3, 6; the text is 10 bytes.
const std::string kMixed = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";

TEST(CharacterStart, BacksToTheStartOfTheCharacterAtTheBound) {
  struct Case {
    std::size_t n, want;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 6}, {9, 6}, {10, 10}, {99, 99}};
  for (const auto& c : cases) EXPECT_EQ(CharacterStart(kMixed, c.n), c.want) << c.n;
  // Not UTF-8: never more than three bytes back.
  EXPECT_EQ(CharacterStart(std::string(8, '\x80'), 6), 3u);
}

TEST(FirstCharacters, KeepsWholeCharactersUpToTheCount) {
  struct Case {
    std::size_t max;
    std::string want;
  } cases[] = {
      {0, ""},
      {1, "a"},
      {2, "a\xC3\xA9"},
      {3, "a\xC3\xA9\xE4\xB8\xAD"},
      {4, kMixed},
      {5, kMixed},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstCharacters(kMixed, c.max), c.want) << c.max;
  EXPECT_EQ(FirstCharacters("", 3), "");
  // Stray continuation bytes belong to the character before them.
  EXPECT_EQ(FirstCharacters("a\x80\x80" "b", 1), "a\x80\x80");
}

}  // namespace
