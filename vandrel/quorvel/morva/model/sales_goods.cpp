/*
 * Sorts design entries into items, kept as one record with a count, and equipment, kept as an id
 * repeated count times. AddItemOrEquipment chooses by id range and ExtractMerialEquips by a
 * leading kind number; both append in input order and merge no duplicates.
 */
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

#include "vandrel/exportjson/fault.hpp"

namespace vandrel::model {

void AddItemOrEquipment(SalesGoods& g, std::int64_t id, std::int64_t count) {
  // An item is added even when count is 0 or less, whereas the loop below then adds no equipment.
  if (!IsEquipId(id)) return g.Materials.push_back({id, count});
  for (std::int64_t i = 0; i < count; ++i) g.Equipments.push_back(id);
}

Materials ExtractMaterials(const json::Slice<json::Slice<std::int64_t>>& lists) {
  Materials out;
  for (const auto& l : lists) out.push_back({exportjson::At(l, 0), exportjson::At(l, 1)});
  return out;
}

std::pair<Materials, Ids> ExtractMerialEquips(const json::Slice<json::Slice<std::int64_t>>& lists) {
  std::pair<Materials, Ids> out;
  for (const auto& l : lists) {
    // All three are read before kind is tested, so a short list is a fault for either kind.
    std::int64_t kind = exportjson::At(l, 0), id = exportjson::At(l, 1), count = exportjson::At(l, 2);
    if (kind == 0) {
      out.first.push_back({id, count});
    } else {
      for (std::int64_t i = 0; i < count; ++i) out.second.push_back(id);
    }
  }
  return out;
}

}  // namespace vandrel::model
