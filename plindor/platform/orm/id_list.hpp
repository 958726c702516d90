// Statements over a list of ids of any length: the ids made distinct and sorted, then sent in
// chunks far below the server's 65 535 placeholders of a statement, each chunk padded with its
// last id to a power of two so that a connection's prepared statements serve every length.
// Every `IN` list that a request or a table can make long goes through here. Templates over the
// caller's statement; as thread-safe as the callbacks given.
#pragma once

#include "plindor/platform/error.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace plindor::orm {

// Ids per statement: a sixteenth of the placeholder limit, leaving room for the statement's
// other values, and a text the SQL log still renders at once.
inline constexpr std::size_t kIdsPerStatement = 4096;

struct IdChunking {
  std::size_t per_statement = kIdsPerStatement;
  // Asked before every chunk but the first: an export passes its client-gone check, so that a
  // long list is not read for a client that left.
  std::function<Result<void>()> between;
};

// The ids sorted, each once.
template <class Id>
std::vector<Id> DistinctIds(std::span<const Id> ids) {
  std::vector<Id> out(ids.begin(), ids.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}
template <class Id>
std::vector<Id> DistinctIds(const std::vector<Id>& ids) {
  return DistinctIds(std::span<const Id>(ids));
}

// Calls each(chunk) for the distinct ids, chunk after chunk in ascending order (`chunk` a
// std::vector<Id>, padded); none for an empty list. Stops at the first failure, of a chunk or
// of `between`.
template <class Id, class Each>
Result<void> ForEachIdChunk(std::span<const Id> ids, Each&& each, const IdChunking& o = {}) {
  const std::vector<Id> distinct = DistinctIds(ids);
  const std::size_t per = std::max<std::size_t>(o.per_statement, 1);
  std::vector<Id> chunk;
  for (std::size_t at = 0; at < distinct.size(); at += per) {
    if (at > 0 && o.between)
      if (auto go = o.between(); !go) return go;
    std::size_t n = std::min(per, distinct.size() - at);
    chunk.assign(distinct.begin() + static_cast<std::ptrdiff_t>(at),
                 distinct.begin() + static_cast<std::ptrdiff_t>(at + n));
    chunk.resize(std::min(std::bit_ceil(n), per), chunk.back());  // a repeated id matches nothing more
    if (Result<void> r = each(static_cast<const std::vector<Id>&>(chunk)); !r) return r;
  }
  return {};
}
template <class Id, class Each>
Result<void> ForEachIdChunk(const std::vector<Id>& ids, Each&& each, const IdChunking& o = {}) {
  return ForEachIdChunk(std::span<const Id>(ids), std::forward<Each>(each), o);
}

// The rows that read(chunk) gives for every chunk (a Result<std::vector<Row>>), merged in the
// order of `less` as one statement over all the ids, ordered by it, would give them: rows that
// `less` leaves tied keep their chunk's order. `less` should end in a unique key.
template <class Row, class Id, class Read, class Less>
Result<std::vector<Row>> ReadByIds(std::span<const Id> ids, Read&& read, Less less, const IdChunking& o = {}) {
  std::vector<Row> out;
  auto each = [&](const std::vector<Id>& chunk) -> Result<void> {
    Result<std::vector<Row>> rows = read(chunk);
    if (!rows) return std::unexpected(rows.error());
    auto middle = static_cast<std::ptrdiff_t>(out.size());
    out.insert(out.end(), std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
    std::stable_sort(out.begin() + middle, out.end(), less);  // a chunk read in another order still merges
    std::inplace_merge(out.begin(), out.begin() + middle, out.end(), less);
    return {};
  };
  if (auto r = ForEachIdChunk(ids, each, o); !r) return std::unexpected(r.error());
  return out;
}
template <class Row, class Id, class Read, class Less>
Result<std::vector<Row>> ReadByIds(const std::vector<Id>& ids, Read&& read, Less less, const IdChunking& o = {}) {
  return ReadByIds<Row>(std::span<const Id>(ids), std::forward<Read>(read), less, o);
}

}  // namespace plindor::orm
