// The patrol buffs, some of them taken from the table of zone buffs. Runs on the export's single
// task.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/patrol.hpp"

namespace vandrel::exportjson {

// A row of "PatrolAddList.json" and of "PatrolThreadAddList.json".
struct MidPatrolProfit {
  std::int64_t ID = 0;
  std::int64_t BuffType = 0;
  std::int64_t ReferId = 0;
  std::int64_t Difficulty = 0;
  std::int64_t GoldVal = 0;
  std::int64_t ExpVal = 0;
  std::int64_t DiamondVal = 0;
  std::int64_t MaterialVal = 0;
  std::int64_t EquipVal = 0;
  std::int64_t TimeVal = 0;

  static constexpr auto JsonFields() {
    using P = MidPatrolProfit;
    return std::tuple{json::Field{"ID", &P::ID},
                      json::Field{"AddType", &P::BuffType},
                      json::Field{"ReferID", &P::ReferId},
                      json::Field{"Mode", &P::Difficulty},
                      json::Field{"GoldAdd", &P::GoldVal},
                      json::Field{"ExpAdd", &P::ExpVal},
                      json::Field{"DiamondAdd", &P::DiamondVal},
                      json::Field{"MaterialAdd", &P::MaterialVal},
                      json::Field{"EquipAdd", &P::EquipVal},
                      json::Field{"TimeAdd", &P::TimeVal}};
  }
};

using PatrolBuffs = json::Slice<std::shared_ptr<model::PartrolBuff>>;

// "PatrolAddList.json" with the zone buffs of "PatrolThreadAddList.json" into the server file
// "PatrolAddList.json".
void ExportPatrolBuff(const std::string& path, const std::string& zonePath);
// The zone buffs in file order, referring to [zone, mode].
PatrolBuffs LoadZoneBuff(const std::string& path);

}  // namespace vandrel::exportjson
