// Splitting id lists into chunks for queries that run in parallel. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace plindor::utility {

// Chunks of `size` elements in order, the last holding the rest. Empty list or size <= 0: none.
std::vector<std::vector<std::int64_t>> SpiltInt64BySizeFromInt64(const std::vector<std::int64_t>& list,
                                                                 std::int64_t size);

}  // namespace plindor::utility
