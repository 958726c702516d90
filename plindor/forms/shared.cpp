#include "plindor/forms/shared.hpp"

#include "plindor/forms/paging.hpp"

#include "plindor/platform/bind/define.hpp"

#include <algorithm>
#include <limits>

namespace plindor::forms {

PLINDOR_JSON_IMPL(ListReq)
PLINDOR_JSON_IMPL(ListRes)
PLINDOR_JSON_IMPL(UserAccountListRes)
PLINDOR_JSON_IMPL(Option)
PLINDOR_JSON_IMPL(OptionInt64)
PLINDOR_JSON_IMPL(TreeOption)
PLINDOR_JSON_IMPL(Resp)
PLINDOR_JSON_IMPL(SorterModel)

std::int64_t PageOffset(std::int64_t page, std::int64_t per_page) {
  if (page <= 1 || per_page <= 0) return 0;
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(page - 1, per_page, &offset)) return std::numeric_limits<std::int64_t>::max();
  return offset;
}

Paging CalculatePage(std::int64_t page, std::int64_t per_page) { return CalculatePage(page, per_page, 10); }

Paging CalculatePage(std::int64_t page, std::int64_t per_page, std::int64_t default_per_page) {
  Paging p;
  p.Page = page < 1 ? 1 : page;
  p.PerPage = per_page < 1 ? default_per_page : per_page;
  p.Offset = PageOffset(p.Page, p.PerPage);
  return p;
}

std::int64_t PageCount(std::int64_t total, std::int64_t per_page) {
  if (per_page <= 0 || total <= 0) return 0;
  return total / per_page + (total % per_page != 0 ? 1 : 0);
}

std::int64_t PageCountDown(std::int64_t total, std::int64_t per_page) {
  if (per_page <= 0) return 0;
  return std::max<std::int64_t>(total, 1) / per_page;
}

PageSpan PageRange(const Paging& p, std::size_t total) {
  auto offset = static_cast<std::uint64_t>(std::max<std::int64_t>(p.Offset, 0));
  auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(p.PerPage, 0));
  if (offset >= total) return {total, total};
  std::uint64_t left = total - offset;
  return {static_cast<std::size_t>(offset), static_cast<std::size_t>(offset + std::min(size, left))};
}

}  // namespace plindor::forms
