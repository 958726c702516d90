// Cutting an id span into ranges that statements read side by side on the shared executor.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <vector>

namespace plindor::service {

// Ids of the column's own type: signed player ids, or a table's unsigned keys.
template <std::integral I>
struct IdRangeOf {
  I first = 0;
  I last = 0;  // inclusive
};
using IdRange = IdRangeOf<std::int64_t>;

// [low, high] in at most `parts` ranges of equal width, in order; none when high < low. Wide
// arithmetic, so ids of any sign and width split without overflow.
template <std::integral I>
std::vector<IdRangeOf<I>> SplitIds(I low, I high, int parts) {
  std::vector<IdRangeOf<I>> out;
  if (high < low) return out;
  const __int128 width = (static_cast<__int128>(high) - low) / std::max(parts, 1) + 1;
  for (__int128 from = low; from <= high; from += width)
    out.push_back({static_cast<I>(from), static_cast<I>(std::min<__int128>(from + width - 1, high))});
  return out;
}

}  // namespace plindor::service
