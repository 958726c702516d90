/*
 * Range checks for totals and averages computed in memory: a result is narrowed to 64 bits only
 * after it is known to fit.
 */
#include "plindor/service/core/checked_sum.hpp"

#include <limits>

namespace plindor::service {

Result<std::int64_t> AsInt64(__int128 value, std::string_view what) {
  if (value < std::numeric_limits<std::int64_t>::min() || value > std::numeric_limits<std::int64_t>::max())
    return Fail(fmt::format("{} does not fit a 64-bit integer", what));
  return static_cast<std::int64_t>(value);
}

// Sums ahead of the failing one keep their additions, so after an error the figures are only
// partly updated.
Result<void> AddAll(std::initializer_list<Addend> figures, std::string_view where) {
  for (const Addend& f : figures)
    if (auto added = AddChecked(*f.sum, f.add, "{} on {}", f.what, where); !added) return added;
  return {};
}

// Multiplying first keeps the two decimals: 7 by 3 gives 700 / 3 = 233, and 7 by 0 gives 700.
Result<std::int64_t> Hundredths(__int128 figure, __int128 by, std::string_view what) {
  // The callers' figures are 64-bit fields: the product stays far inside 128 bits.
  return AsInt64(figure * 100 / (by < 1 ? 1 : by), fmt::format("the average of {}", what));
}

}  // namespace plindor::service
