#include "plindor/forms/shared.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(CalculatePage, DefaultsAndOffset) {
  struct Case {
    std::int64_t page, per_page;
    std::int64_t want_page, want_per_page, want_offset;
  } cases[] = {
      {0, 0, 1, 10, 0},
      {-3, -1, 1, 10, 0},
      {kMin, kMin, 1, 10, 0},
      {1, 20, 1, 20, 0},
      {3, 20, 3, 20, 40},
      {2, 0, 2, 10, 10},
      {kMax, 10, kMax, 10, kMax},  // the offset would not fit
      {3, kMax, 3, kMax, kMax},
      {1, kMax, 1, kMax, 0},
  };
  for (const auto& c : cases) {
    auto p = plindor::forms::CalculatePage(c.page, c.per_page);
    EXPECT_EQ(p.Page, c.want_page) << c.page << "/" << c.per_page;
    EXPECT_EQ(p.PerPage, c.want_per_page) << c.page << "/" << c.per_page;
    EXPECT_EQ(p.Offset, c.want_offset) << c.page << "/" << c.per_page;
  }
}

TEST(PageCount, RoundsUpAndNeverDividesByZero) {
  struct Case {
    std::int64_t total, per_page, want;
  } cases[] = {
      {0, 10, 0}, {1, 10, 1}, {10, 10, 1}, {11, 10, 2}, {5, 0, 0}, {5, -1, 0}, {-5, 10, 0}, {kMax, 1, kMax},
      {kMax, kMax, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plindor::forms::PageCount(c.total, c.per_page), c.want) << c.total << "/" << c.per_page;
}

}  // namespace
