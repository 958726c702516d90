// The one paging rule of every list request: the page and page size a request asks for, bounded
// before any read, with offsets that never wrap, in-memory pages that never index past their
// rows, and a list's count read before its page. Pure functions, but for CountThenPage, which
// runs the statements it is given.
#pragma once

#include "plindor/forms/shared.hpp"
#include "plindor/platform/error.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plindor::forms {

// The largest page any list serves: far above what the console asks, and what one request may
// bring into the back end at most, whatever page it asks for.
inline constexpr std::int64_t kMaxPageSize = 10'000;

// A page below 1 becomes 1, a page size below 1 the route's default (0 for the reports that list
// every line when no size is given); the offset is (page - 1) x page size, held at the largest
// value when that product does not fit (a page past any table: empty). A page size above
// kMaxPageSize is refused with a text naming `field`, the key the route reads the size from.
Result<Paging> CalculatePage(std::int64_t page, std::int64_t per_page, std::string_view field,
                             std::int64_t default_per_page = 10);

// The indexes [First, Last) of a page among `total` rows held in memory; empty past the end.
struct PageSpan {
  std::size_t First = 0;
  std::size_t Last = 0;
};
PageSpan PageRange(const Paging& p, std::size_t total);

// How a list counts its pages.
enum class Pager {
  kRoundUp,    // the pages `total` rows fill (PageCount)
  kDashboard,  // the dashboards' pager: the larger of total and 1, rounded down (PageCountDown)
};

// The head of every list's answer: the page and its size as the request gave them, and the page
// count of `total` rows by `pager`, over `count_by` rows a page (the page size when 0: some
// reports' pagers count tens whatever the size). The list is null until the caller sets it.
template <class Res = ListRes>
Res ListHead(std::int64_t page, std::int64_t per_page, std::int64_t total, Pager pager = Pager::kRoundUp,
             std::int64_t count_by = 0) {
  Res res;
  res.Page = page;
  res.PerPage = per_page;
  const std::int64_t by = count_by > 0 ? count_by : per_page;
  res.PageCount = pager == Pager::kRoundUp ? PageCount(total, by) : PageCountDown(total, by);
  return res;
}

template <class Res = ListRes>
Res ListHead(const Paging& p, std::int64_t total) {
  return ListHead<Res>(p.Page, p.PerPage, total);
}

// A list's count and then its page, in the order of the statement. The page is read only when
// the count found rows: `rows` holds no row when the count failed or was 0.
template <class Rows>
struct CountedPage {
  Result<std::int64_t> count = 0;
  Result<Rows> rows = Rows{};
};

// `rows` is a typed statement (a table or a query of one): its Count() and Offset/Limit/Find().
template <class Statement>
auto CountThenPage(const Statement& rows, const Paging& p) {
  using Rows = typename decltype(rows.Find())::value_type;
  CountedPage<Rows> out;
  out.count = rows.Count();
  if (out.count && *out.count > 0) out.rows = rows.Offset(p.Offset).Limit(p.PerPage).Find();
  return out;
}

}  // namespace plindor::forms
