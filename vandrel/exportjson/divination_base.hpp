// The divination settings "DivinationBase.json": the first row's costs. Runs on the export's
// task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/exportjson/item_pairs.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidDivinationBase {
  ItemPair Cost{};
  std::int64_t AccCost = 0;
  std::int64_t MaxCost = 0;

  static constexpr auto JsonFields() {
    using B = MidDivinationBase;
    return std::tuple{json::Field{"BaseExpend", &B::Cost}, json::Field{"UpExpend", &B::AccCost},
                      json::Field{"MaxExpend", &B::MaxCost}};
  }
};

// Writes "DivinationBase.json" from the first row, zeros without one.
void ExportDivinationBase(const std::string& path);

}  // namespace vandrel::exportjson
