// The checked parts of the paging rule of shared.hpp: offsets that never wrap, a route's own
// default page size, and in-memory pages that never index past their rows. Pure functions.
#pragma once

#include "plindor/forms/shared.hpp"

#include <cstddef>
#include <cstdint>

namespace plindor::forms {

// CalculatePage with the route's own default page size for a size below 1.
Paging CalculatePage(std::int64_t page, std::int64_t per_page, std::int64_t default_per_page);

// The indexes [First, Last) of a page among `total` rows held in memory; empty past the end.
struct PageSpan {
  std::size_t First = 0;
  std::size_t Last = 0;
};
PageSpan PageRange(const Paging& p, std::size_t total);

}  // namespace plindor::forms
