// The patrol's resource speeds by rank. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidPatrol {
  std::int64_t Level = 0;
  std::int64_t Duration = 0;
  std::int64_t GoldId = 0, GoldVal = 0;
  std::int64_t ExpId = 0, ExpVal = 0;
  std::int64_t DiamondId = 0, DiamondVal = 0;
  std::int64_t MaterialId = 0, MaterialVal = 0;
  std::int64_t EquipId = 0, EquipVal = 0;
  std::int64_t ErgyStoneId = 0, ErgyStoneVal = 0;

  static constexpr auto JsonFields() {
    using P = MidPatrol;
    return std::tuple{json::Field{"RankID", &P::Level},
                      json::Field{"DurationValue", &P::Duration},
                      json::Field{"GoldID", &P::GoldId},
                      json::Field{"Gold", &P::GoldVal},
                      json::Field{"RoleExpID", &P::ExpId},
                      json::Field{"RoleExp", &P::ExpVal},
                      json::Field{"DiamondID", &P::DiamondId},
                      json::Field{"Diamond", &P::DiamondVal},
                      json::Field{"MaterialID", &P::MaterialId},
                      json::Field{"MaterialValue", &P::MaterialVal},
                      json::Field{"EquipID", &P::EquipId},
                      json::Field{"EquipValue", &P::EquipVal},
                      json::Field{"energy_stone_id", &P::ErgyStoneId},
                      json::Field{"energy_stone_value", &P::ErgyStoneVal}};
  }
};

// "PatrolReward.json" into the server file of the same name: one entry per rank, a later row
// of a rank replacing the earlier one.
void ExportPatrol(const std::string& path);

}  // namespace vandrel::exportjson
