/*
 * Cuts an id list into consecutive copied slices, keeping the order.
 */
#include "plindor/utility/chunk.hpp"

#include <algorithm>

namespace plindor::utility {

std::vector<std::vector<std::int64_t>> SpiltInt64BySizeFromInt64(const std::vector<std::int64_t>& list,
                                                                 std::int64_t size) {
  std::vector<std::vector<std::int64_t>> chunks;
  if (list.empty() || size <= 0) return chunks;
  auto n = static_cast<std::int64_t>(list.size());
  // Rounds up so the short last chunk is counted: 7 ids by 3 give (7 + 2) / 3 = 3 chunks, of 3, 3
  // and 1.
  chunks.reserve(static_cast<std::size_t>((n + size - 1) / size));
  for (std::int64_t from = 0; from < n; from += size) {
    std::int64_t to = std::min(n, from + size);
    chunks.emplace_back(list.begin() + from, list.begin() + to);
  }
  return chunks;
}

}  // namespace plindor::utility
