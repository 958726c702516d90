// The antique upgrade levels, keyed by type x 1000 + level, each linked to the next level of its
// type. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/curio.hpp"

namespace vandrel::exportjson {

struct MidCurioEnd {
  std::int64_t Type = 0;
  std::int64_t Level = 0;
  json::Slice<std::int64_t> LevelUpCost;
  json::Slice<std::int64_t> Reward;
  std::int64_t RewardSpan = 0;

  static constexpr auto JsonFields() {
    using E = MidCurioEnd;
    return std::tuple{json::Field{"antiques_id", &E::Type}, json::Field{"level", &E::Level},
                      json::Field{"upgrade_cost", &E::LevelUpCost}, json::Field{"show_reward", &E::Reward},
                      json::Field{"cd", &E::RewardSpan}};
  }
};

// Levels a key holds: type x 1000 + level is one key per type and level only for these.
inline constexpr std::int64_t kMaxCurioLevel = 999;

// "antiqueUpgrade.json" into the server file of the same name; the level table for the
// appraisal step. A row whose level lies outside 0 to 999 is logged and left out.
model::CurioLevels ExtractAntiqueEnd(const std::string& path);

}  // namespace vandrel::exportjson
