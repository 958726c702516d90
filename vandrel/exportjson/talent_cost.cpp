/*
 * Turns each cost row into a material list keyed by its count and writes the map.
 */
#include "vandrel/exportjson/talent_cost.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/textform/textform.hpp"

namespace vandrel::exportjson {

void CheckCostValid(const model::TalentCost& c) {
  if (c.Times <= 0) log::Errorf("found talent cost error {}", textform::Text(c));
  if (c.Cost.empty()) log::Errorf("found talent cost error {}", textform::Text(c));
}

void ExtractTalentCost(const std::string& path) {
  json::Slice<MidTalentCost> rows;
  ReadTable(path, rows);
  auto out = json::Map<std::int64_t, model::TalentCost>::Empty();
  for (const auto& r : rows) {
    model::TalentCost c{.Times = r.Times, .Cost = PairMaterials(r.Cost)};
    // A nil list is made an empty one first, so the written record never holds nil.
    if (c.Cost.IsNil()) c.Cost.MakeEmpty();
    CheckCostValid(c);
    // Of two rows with the same count, the later one is kept.
    out.insert_or_assign(c.Times, std::move(c));
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
