// Helpers the reports share: the check of a server number before it reaches an int column,
// and the walk of per-position lines in the positions' order. Pure functions.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/narrow.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace plindor::service {

// The one check of a requested server number: as the int columns hold it, 0 for 0 or below
// (every server). A number no server can have is refused rather than cut to another server's.
inline Result<std::int32_t> ServerOf(std::int64_t server) {
  if (server <= 0) return 0;
  if (auto n = Narrow<std::int32_t>(server)) return *n;
  return Fail("server_id超出范围");
}

// Report lines grouped by position, visited in the order the positions came in; a position
// without a line is skipped.
template <class R, class Visit>
void InPositionOrder(const std::vector<std::uint64_t>& positions, const std::vector<R>& lines, Visit&& visit) {
  std::map<std::uint64_t, const R*> by_position;
  for (const R& r : lines) by_position.emplace(r.PositionID, &r);
  for (std::uint64_t p : positions) {
    if (auto it = by_position.find(p); it != by_position.end()) visit(*it->second);
  }
}

}  // namespace plindor::service
