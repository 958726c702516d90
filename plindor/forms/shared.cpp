/*
 * Defines the JSON conversions of the shared shapes and the two page count rules, one rounding up
 * and one down.
 */
#include "plindor/forms/shared.hpp"

#include "plindor/platform/bind/define.hpp"

#include <algorithm>

namespace plindor::forms {

PLINDOR_JSON_IMPL(ListReq)
PLINDOR_JSON_IMPL(ListRes)
PLINDOR_JSON_IMPL(UserAccountListRes)
PLINDOR_JSON_IMPL(Option)
PLINDOR_JSON_IMPL(OptionInt64)
PLINDOR_JSON_IMPL(TreeOption)
PLINDOR_JSON_IMPL(Resp)
PLINDOR_JSON_IMPL(SorterModel)

std::int64_t PageCount(std::int64_t total, std::int64_t per_page) {
  if (per_page <= 0 || total <= 0) return 0;
  // Dividing first avoids the overflow that total + per_page - 1 could cause; 25 rows at 10 give 2
  // + 1 = 3.
  return total / per_page + (total % per_page != 0 ? 1 : 0);
}

std::int64_t PageCountDown(std::int64_t total, std::int64_t per_page) {
  if (per_page <= 0) return 0;
  return std::max<std::int64_t>(total, 1) / per_page;
}

}  // namespace plindor::forms
