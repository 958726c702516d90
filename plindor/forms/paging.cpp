/*
 * Bounds a requested page and size, then maps the result onto rows held in memory.
 */
#include "plindor/forms/paging.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace plindor::forms {

Result<Paging> CalculatePage(std::int64_t page, std::int64_t per_page, std::string_view field,
                             std::int64_t default_per_page) {
  if (per_page > kMaxPageSize) return Fail(fmt::format("{}超出范围：一次最多{}条", field, kMaxPageSize));
  Paging p;
  p.Page = page < 1 ? 1 : page;
  // Only the default is clamped, as per_page has passed the limit above. A default of 0 stays 0.
  p.PerPage = per_page < 1 ? std::clamp<std::int64_t>(default_per_page, 0, kMaxPageSize) : per_page;
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  // Page is at least 1, so the subtraction cannot wrap. Page 3 of size 20 gives Offset 40 and End
  // 60.
  if (__builtin_mul_overflow(p.Page - 1, p.PerPage, &p.Offset)) p.Offset = kLargest;
  if (__builtin_add_overflow(p.Offset, p.PerPage, &p.End)) p.End = kLargest;
  return p;
}

PageSpan PageRange(const Paging& p, std::size_t total) {
  auto offset = static_cast<std::uint64_t>(std::max<std::int64_t>(p.Offset, 0));
  auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(p.PerPage, 0));
  if (offset >= total) return {total, total};
  // Cannot wrap, since offset is below total: 45 rows, offset 40 and size 20 give [40, 45).
  std::uint64_t left = total - offset;
  return {static_cast<std::size_t>(offset), static_cast<std::size_t>(offset + std::min(size, left))};
}

}  // namespace plindor::forms
