// Walking a list page after page, as an operator does: the rows of every page in turn, so that a
// test sees rows that tie on the list's order repeat or go missing between pages. Pure helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The keys of pages 1, 2, … of `size` rows, in order, up to the first page shorter than `size`
// (at most 10 000 pages, should a list never end).
inline std::vector<std::int64_t> WalkPages(std::int64_t size,
                                           const std::function<std::vector<std::int64_t>(std::int64_t page)>& page) {
  std::vector<std::int64_t> seen;
  for (std::int64_t n = 1; n <= 10'000; ++n) {
    std::vector<std::int64_t> rows = page(n);
    seen.insert(seen.end(), rows.begin(), rows.end());
    if (static_cast<std::int64_t>(rows.size()) < size) break;
  }
  return seen;
}

// Empty when `seen` holds every key of `want` exactly once and nothing else; else how many keys
// came twice or more, never or unasked, with the first of each.
inline std::string PageWalkFaults(const std::vector<std::int64_t>& seen, const std::vector<std::int64_t>& want) {
  std::map<std::int64_t, int> count;
  for (std::int64_t k : want) count[k] = 0;
  std::size_t unasked = 0;
  std::string first_unasked;
  for (std::int64_t k : seen) {
    auto it = count.find(k);
    if (it != count.end()) {
      ++it->second;
    } else if (unasked++ == 0) {
      first_unasked = std::to_string(k);
    }
  }
  std::size_t twice = 0, never = 0;
  std::string first_twice, first_never;
  for (const auto& [k, n] : count) {
    if (n > 1 && twice++ == 0) first_twice = std::to_string(k);
    if (n == 0 && never++ == 0) first_never = std::to_string(k);
  }
  if (twice == 0 && never == 0 && unasked == 0) return "";
  return std::to_string(twice) + " twice or more (" + first_twice + "), " + std::to_string(never) + " never (" +
         first_never + "), " + std::to_string(unasked) + " unasked (" + first_unasked + ")";
}

}  // namespace testsupport
