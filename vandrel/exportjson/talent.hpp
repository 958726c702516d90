// The talent table "talent.json" as talent records keyed by talent id, with a check that only
// logs. Runs on the export's task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidTalentAttr {
  std::int64_t ID = 0;
  std::int64_t MaxLevel = 0;
  std::string UpValue;
  std::string BaseValue;
  std::int64_t ComBatEffe = 0;
  std::string CombatEffeUp;

  static constexpr auto JsonFields() {
    using T = MidTalentAttr;
    return std::tuple{json::Field{"talent_Id", &T::ID},          json::Field{"max_level", &T::MaxLevel},
                      json::Field{"value_up", &T::UpValue},      json::Field{"base_value", &T::BaseValue},
                      json::Field{"combatEffe", &T::ComBatEffe}, json::Field{"combatEffe_up", &T::CombatEffeUp}};
  }
};

// Writes "talent.json"; a talent without id, levels or growth is logged and still written.
void ExtractTalent(const std::string& path);

}  // namespace vandrel::exportjson
