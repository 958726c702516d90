// Cutting an id span into ranges that statements read side by side on the shared executor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace plindor::service {

struct IdRange {
  std::int64_t first = 0;
  std::int64_t last = 0;  // inclusive
};

// [low, high] in at most `parts` ranges of equal width, in order; none when high < low. Wide
// arithmetic, so ids of any sign split without overflow.
inline std::vector<IdRange> SplitIds(std::int64_t low, std::int64_t high, int parts) {
  std::vector<IdRange> out;
  if (high < low) return out;
  const __int128 width = (static_cast<__int128>(high) - low) / std::max(parts, 1) + 1;
  for (__int128 from = low; from <= high; from += width)
    out.push_back({static_cast<std::int64_t>(from), static_cast<std::int64_t>(std::min<__int128>(from + width - 1, high))});
  return out;
}

}  // namespace plindor::service
