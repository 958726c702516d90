#include "plindor/forms/paging.hpp"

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
      {kMax, kMax, kMax, kMax, kMax},
      {kMax, -1, kMax, 10, kMax},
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
      {kMax, kMax, 1}, {4, kMax, 1}, {kMax - 1, kMax, 1}, {kMax, kMax - 1, 2}, {kMax, 2, kMax / 2 + 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plindor::forms::PageCount(c.total, c.per_page), c.want) << c.total << "/" << c.per_page;
}

TEST(CalculatePage, DefaultPageSizeOfTheRoute) {
  auto p = plindor::forms::CalculatePage(0, -1, 30);
  EXPECT_EQ(p.Page, 1);
  EXPECT_EQ(p.PerPage, 30);
  EXPECT_EQ(plindor::forms::CalculatePage(3, 0, 30).Offset, 60);
}

TEST(PageOffset, NeverNegativeNeverWraps) {
  struct Case {
    std::int64_t page, per_page, want;
  } cases[] = {
      {0, 10, 0}, {1, 10, 0}, {2, 10, 10}, {kMin, 10, 0}, {kMax, 10, kMax}, {2, kMax, kMax}, {3, kMax, kMax},
      {2, 0, 0},  {2, -1, 0}, {3, kMin, 0}, {kMax, kMax, kMax},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plindor::forms::PageOffset(c.page, c.per_page), c.want) << c.page << "/" << c.per_page;
}

// In-memory pages: every index handed out is inside the rows, past the end is empty.
TEST(PageRange, StaysInsideTheRows) {
  struct Case {
    std::int64_t page, per_page;
    std::size_t total, want_first, want_last;
  } cases[] = {
      {1, 10, 25, 0, 10},     // first page
      {3, 10, 25, 20, 25},    // last, short page
      {4, 10, 25, 25, 25},    // one past the last
      {3, 10, 30, 20, 30},    // last, full page
      {kMax, 10, 25, 25, 25},  // 2^63-1 pages
      {1, kMax, 4, 0, 4},     // one page holds everything
      {2, kMax, 4, 4, 4},
      {0, 0, 25, 0, 10},      // defaults
      {-1, -1, 25, 0, 10},
      {1, 10, 0, 0, 0},       // no rows
  };
  for (const auto& c : cases) {
    auto span = plindor::forms::PageRange(plindor::forms::CalculatePage(c.page, c.per_page), c.total);
    EXPECT_EQ(span.First, c.want_first) << c.page << "/" << c.per_page << "/" << c.total;
    EXPECT_EQ(span.Last, c.want_last) << c.page << "/" << c.per_page << "/" << c.total;
  }
}

}  // namespace
