// Pair columns read as exactly two numbers [item id, count] (a missing count is 0, numbers past
// the second are ignored) and their item records. Pure functions; thread-safe.
#pragma once

#include <array>
#include <cstdint>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::exportjson {

using ItemPair = std::array<std::int64_t, 2>;
using ItemPairs = json::Slice<ItemPair>;

// One {id, count} per pair, in order; null when there is no pair.
inline json::Slice<model::DropMaterial> PairMaterials(const ItemPairs& pairs) {
  json::Slice<model::DropMaterial> out;
  for (const auto& [id, count] : pairs) out.push_back({id, count});
  return out;
}

}  // namespace vandrel::exportjson
