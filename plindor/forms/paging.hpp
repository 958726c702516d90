// The one paging rule of every list request: the page and page size a request asks for, bounded
// before any read, with offsets that never wrap, and in-memory pages that never index past their
// rows. Pure functions.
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

}  // namespace plindor::forms
