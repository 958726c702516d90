// The divination entries "DivinationDetails.json" joined with their buffs
// ("DivinationBuff.json") into "DivinationItems.json"; an entry without its buff is logged and
// left out. Runs on the export's task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidDivinationItems {
  std::int64_t ID = 0;
  std::int64_t BuffId = 0;
  std::int64_t FirstChance = 0;
  json::Slice<std::int64_t> OrdinaryChance;

  static constexpr auto JsonFields() {
    using D = MidDivinationItems;
    return std::tuple{json::Field{"ID", &D::ID}, json::Field{"BuffID", &D::BuffId},
                      json::Field{"FirstChance", &D::FirstChance}, json::Field{"Weight", &D::OrdinaryChance}};
  }
};

// Writes "DivinationItems.json".
void ExportDivinationItem(const std::string& itemPath, const std::string& buffPath);

}  // namespace vandrel::exportjson
