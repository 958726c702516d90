// The boss war's base settings of "BossWarBase.json" as one record with its clock times in
// seconds after midnight. Runs on the export's task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidBossBase {
  std::string StartTime;  // hour:minute:second
  std::string EndTime;
  std::int64_t CombatTimeLen = 0;
  std::int64_t AttackReportSpan = 0;
  std::int64_t KillDelayNotify = 0;
  std::int64_t BossMinHpUp = 0;

  static constexpr auto JsonFields() {
    using B = MidBossBase;
    return std::tuple{json::Field{"activityStartTime", &B::StartTime},
                      json::Field{"activityEndTime", &B::EndTime},
                      json::Field{"combatTime", &B::CombatTimeLen},
                      json::Field{"informationInterval", &B::AttackReportSpan},
                      json::Field{"delaySendBroadcast", &B::KillDelayNotify},
                      json::Field{"monsterMinHPPercent", &B::BossMinHpUp}};
  }
};

// Writes "BossWarBase.json" from the table's one row; a clock time that does not read, or a
// table that does not hold exactly one row, leaves the earlier file as it was.
void ExtractBossBase(const std::string& path);

}  // namespace vandrel::exportjson
