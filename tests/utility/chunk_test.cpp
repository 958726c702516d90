/*
 * Checks that a list is cut into chunks of the given size in order, that a size of zero or less
 * gives no chunks, and that the chunks own their elements.
 */
#include "plindor/utility/chunk.hpp"

#include <gtest/gtest.h>

namespace {

using plindor::utility::SpiltInt64BySizeFromInt64;
using Chunks = std::vector<std::vector<std::int64_t>>;

TEST(SpiltInt64BySizeFromInt64, ChunksInOrderWithTheRestLast) {
  struct Case {
    std::vector<std::int64_t> list;
    std::int64_t size;
    Chunks want;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 7}, 3, {{1, 2, 3}, {4, 5, 6}, {7}}},
      {{1, 2, 3, 4, 5, 6}, 3, {{1, 2, 3}, {4, 5, 6}}},
      {{1, 2}, 5, {{1, 2}}},
      {{4, 5, 6}, 1, {{4}, {5}, {6}}},
      {{}, 3, {}},
      {{1, 2}, 0, {}},
      {{1, 2}, -1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SpiltInt64BySizeFromInt64(c.list, c.size), c.want) << c.size;
}

TEST(SpiltInt64BySizeFromInt64, ChunksDoNotAliasTheInput) {
  std::vector<std::int64_t> list{1, 2, 3};
  auto chunks = SpiltInt64BySizeFromInt64(list, 2);
  // Changing the input after the call would show through here if a chunk still referred to the
  // list's storage.
  list[0] = 99;
  EXPECT_EQ(chunks[0][0], 1);
}

}  // namespace
