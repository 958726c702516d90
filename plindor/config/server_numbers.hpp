// The scan over the numbered game servers 2, 3, ... that both the game databases and the game
// Redis clients use: a configured number resets the miss counter, four misses in a row end it.
// Pure function; safe anywhere.
#pragma once

#include "plindor/platform/error.hpp"

#include <functional>
#include <string>

namespace plindor::config {

// Reads one environment key; empty means unset. Tests give their own.
using EnvLookup = std::function<std::string(const std::string& key)>;

inline constexpr int kMaxServerNumber = 9999;
inline constexpr int kMaxMissesInARow = 4;

// visit(n) opens server n when it is configured and says whether it was; its error ends the scan.
inline Result<void> ScanServerNumbers(const std::function<Result<bool>(int)>& visit) {
  int misses = 0;
  for (int n = 2; n <= kMaxServerNumber && misses < kMaxMissesInARow; ++n) {
    auto found = visit(n);
    if (!found) return std::unexpected(found.error());
    misses = *found ? 0 : misses + 1;
  }
  return {};
}

}  // namespace plindor::config
