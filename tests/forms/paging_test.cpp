#include "plindor/forms/paging.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
using plindor::forms::kMaxPageSize;
using plindor::forms::Paging;

Paging Page(std::int64_t page, std::int64_t per_page, std::int64_t default_per_page = 10) {
  auto p = plindor::forms::CalculatePage(page, per_page, "pageSize", default_per_page);
  EXPECT_TRUE(p) << page << "/" << per_page << ": " << p.error().message;
  return p.value_or(Paging{});
}

TEST(CalculatePage, DefaultsAndOffset) {
  struct Case {
    std::int64_t page, per_page;
    std::int64_t want_page, want_per_page, want_offset, want_end;
  } cases[] = {
      {0, 0, 1, 10, 0, 10},
      {-3, -1, 1, 10, 0, 10},
      {kMin, kMin, 1, 10, 0, 10},
      {1, 20, 1, 20, 0, 20},
      {3, 20, 3, 20, 40, 60},
      {2, 0, 2, 10, 10, 20},
      {kMax, 10, kMax, 10, kMax, kMax},  // the offset would not fit
      {kMax, -1, kMax, 10, kMax, kMax},
      // At the largest size: the end would not fit, then the offset would not.
      {kMax / kMaxPageSize + 1, kMaxPageSize, kMax / kMaxPageSize + 1, kMaxPageSize, kMax / kMaxPageSize * kMaxPageSize,
       kMax},
      {kMax / kMaxPageSize + 2, kMaxPageSize, kMax / kMaxPageSize + 2, kMaxPageSize, kMax, kMax},
      {1, kMaxPageSize, 1, kMaxPageSize, 0, kMaxPageSize},  // the largest page is served
  };
  for (const auto& c : cases) {
    Paging p = Page(c.page, c.per_page);
    EXPECT_EQ(p.Page, c.want_page) << c.page << "/" << c.per_page;
    EXPECT_EQ(p.PerPage, c.want_per_page) << c.page << "/" << c.per_page;
    EXPECT_EQ(p.Offset, c.want_offset) << c.page << "/" << c.per_page;
    EXPECT_EQ(p.End, c.want_end) << c.page << "/" << c.per_page;
  }
}

// A size above the limit is refused whatever the page, with the route's own key in the text.
TEST(CalculatePage, RefusesAPageSizeAboveTheLimit) {
  for (std::int64_t per_page : {kMaxPageSize + 1, std::int64_t{2'000'000}, kMax}) {
    for (std::int64_t page : {std::int64_t{1}, std::int64_t{3}, kMax}) {
      auto p = plindor::forms::CalculatePage(page, per_page, "Limit");
      ASSERT_FALSE(p) << page << "/" << per_page;
      EXPECT_EQ(p.error().message, "Limit超出范围：一次最多10000条");
    }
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
  Paging p = Page(0, -1, 30);
  EXPECT_EQ(p.Page, 1);
  EXPECT_EQ(p.PerPage, 30);
  EXPECT_EQ(Page(3, 0, 30).Offset, 60);
  // The reports that list every line without a size: no size, nothing skipped.
  EXPECT_EQ(Page(3, 0, 0).PerPage, 0);
  EXPECT_EQ(Page(3, 0, 0).Offset, 0);
}

TEST(CalculatePage, OffsetNeverNegativeNeverWraps) {
  struct Case {
    std::int64_t page, per_page, want;
  } cases[] = {
      {0, 10, 0}, {1, 10, 0}, {2, 10, 10}, {kMin, 10, 0}, {kMax, 10, kMax}, {kMax, kMaxPageSize, kMax},
      {2, 0, 0},  {2, -1, 0}, {3, kMin, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Page(c.page, c.per_page, 0).Offset, c.want) << c.page << "/" << c.per_page;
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
      {1, kMaxPageSize, 4, 0, 4},  // one page holds everything
      {2, kMaxPageSize, 4, 4, 4},
      {0, 0, 25, 0, 10},      // defaults
      {-1, -1, 25, 0, 10},
      {1, 10, 0, 0, 0},       // no rows
  };
  for (const auto& c : cases) {
    auto span = plindor::forms::PageRange(Page(c.page, c.per_page), c.total);
    EXPECT_EQ(span.First, c.want_first) << c.page << "/" << c.per_page << "/" << c.total;
    EXPECT_EQ(span.Last, c.want_last) << c.page << "/" << c.per_page << "/" << c.total;
  }
}

// A statement that answers a count and a page as it is told, and keeps the page it was asked for.
struct FakeStatement {
  plindor::Result<std::int64_t> count;
  bool page_fails = false;
  std::vector<std::string>* asked;  // one entry a statement run: "count" or "page <offset> <limit>"
  std::int64_t offset = -1, limit = -1;

  plindor::Result<std::int64_t> Count() const {
    asked->push_back("count");
    return count;
  }
  FakeStatement Offset(std::int64_t o) const {
    FakeStatement s = *this;
    s.offset = o;
    return s;
  }
  FakeStatement Limit(std::int64_t l) const {
    FakeStatement s = *this;
    s.limit = l;
    return s;
  }
  plindor::Result<std::vector<std::int64_t>> Find() const {
    asked->push_back("page " + std::to_string(offset) + " " + std::to_string(limit));
    if (page_fails) return plindor::Fail("page failed");
    return std::vector<std::int64_t>{offset, limit};
  }
};

// The count first; the page, at the paging's offset and size, only once the count found rows.
TEST(CountThenPage, CountsFirstAndReadsThePageOnlyWhenRowsMatch) {
  struct Case {
    const char* name;
    plindor::Result<std::int64_t> count;
    bool page_fails;
    std::vector<std::string> want_asked;
    bool want_rows;
  } cases[] = {
      {"rows", std::int64_t{25}, false, {"count", "page 20 10"}, true},
      {"none", std::int64_t{0}, false, {"count"}, true},
      {"count fails", plindor::Fail("count failed"), false, {"count"}, true},
      {"page fails", std::int64_t{25}, true, {"count", "page 20 10"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    auto read = plindor::forms::CountThenPage(FakeStatement{c.count, c.page_fails, &asked}, Page(3, 10));
    EXPECT_EQ(asked, c.want_asked) << c.name;
    EXPECT_EQ(read.count.has_value(), c.count.has_value()) << c.name;
    ASSERT_EQ(read.rows.has_value(), c.want_rows) << c.name;
    if (!read.rows) {
      EXPECT_EQ(read.rows.error().message, "page failed") << c.name;
      EXPECT_EQ(read.count.value_or(-1), 25) << c.name;  // the count stays for the answer
    } else if (c.want_asked.size() == 1) {
      EXPECT_TRUE(read.rows->empty()) << c.name;
    } else {
      EXPECT_EQ(*read.rows, (std::vector<std::int64_t>{20, 10})) << c.name;
    }
  }
}

TEST(ListHead, ThePageItsSizeAndThePagesTheRowsFill) {
  auto head = plindor::forms::ListHead(Page(3, 10), 25);
  EXPECT_EQ(head.Page, 3);
  EXPECT_EQ(head.PerPage, 10);
  EXPECT_EQ(head.PageCount, 3);
  EXPECT_TRUE(head.List.is_null());
  auto derived = plindor::forms::ListHead<plindor::forms::UserAccountListRes>(Page(0, 0), 0);
  EXPECT_EQ(derived.Page, 1);
  EXPECT_EQ(derived.PerPage, 10);
  EXPECT_EQ(derived.PageCount, 0);
}

}  // namespace
