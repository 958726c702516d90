#include "plindor/data/fifo_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plindor::data {
namespace {

TEST(FifoCache, HoldsItsCapacityDroppingTheOldestFirst) {
  FifoCache<int, std::string> cache(3);
  for (int k : {1, 2, 3}) cache.Insert(k, "v" + std::to_string(k));
  cache.Insert(1, "again");  // held: neither changed nor moved to the back
  EXPECT_EQ(*cache.Find(1), "v1");
  cache.Insert(4, "v4");
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.Find(1), nullptr);
  cache.Insert(5, "v5");
  EXPECT_EQ(cache.Find(2), nullptr);
  for (int k : {3, 4, 5}) ASSERT_NE(cache.Find(k), nullptr) << k;
  EXPECT_EQ(*cache.Find(5), "v5");

  cache.Assign(3, "new");  // held: changed in its place, still the oldest
  EXPECT_EQ(*cache.Find(3), "new");
  cache.Assign(6, "v6");
  EXPECT_EQ(cache.Find(3), nullptr);
  EXPECT_EQ(*cache.Find(6), "v6");
  EXPECT_EQ(cache.size(), 3u);

  FifoCache<int, std::string> none(0);
  none.Insert(1, "x");
  none.Assign(1, "x");
  EXPECT_EQ(none.size(), 0u);
}

}  // namespace
}  // namespace plindor::data
