// The talent cost table "talentCost.json" as cost lists keyed by the talent count they apply
// to, with a check that only logs. Runs on the export's task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/exportjson/item_pairs.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/talent.hpp"

namespace vandrel::exportjson {

struct MidTalentCost {
  std::int64_t Times = 0;
  ItemPairs Cost;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"times", &MidTalentCost::Times}, json::Field{"cost", &MidTalentCost::Cost}};
  }
};

// Logs the record when its count is not above 0, and again when it costs nothing.
void CheckCostValid(const model::TalentCost& c);

// Writes "talentCost.json".
void ExtractTalentCost(const std::string& path);

}  // namespace vandrel::exportjson
