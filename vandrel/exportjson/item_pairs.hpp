// Cost columns of the design tables and their item records: pair columns read as exactly two
// numbers [item id, count] (a missing count is 0, numbers past the second are ignored), and cost
// lists whose pairs must hold two numbers. Pure functions; thread-safe.
#pragma once

#include <array>
#include <cstdint>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

using ItemPair = std::array<std::int64_t, 2>;
using ItemPairs = json::Slice<ItemPair>;
using CostPairs = json::Slice<json::Slice<std::int64_t>>;  // [item id, count, ...] each

// One {id, count} per pair, in order; null when there is no pair.
inline json::Slice<model::DropMaterial> PairMaterials(const ItemPairs& pairs) {
  json::Slice<model::DropMaterial> out;
  for (const auto& [id, count] : pairs) out.push_back({id, count});
  return out;
}

// One {id, count} per pair of a cost list (none given: null); a pair shorter than two is a fault.
inline json::Slice<model::DropMaterial> CostMaterials(const CostPairs* pairs) {
  return pairs ? model::ExtractMaterials(*pairs) : json::Slice<model::DropMaterial>{};
}

}  // namespace vandrel::exportjson
