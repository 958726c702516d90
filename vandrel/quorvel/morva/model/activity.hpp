// Game-wide time windows the game servers load: holiday windows and the boss war's base
// settings. Plain data.
#pragma once

#include <cstdint>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::model {

struct HolidayActivity {
  std::int64_t Type = 0;
  std::int64_t Start = 0;  // 00:00:00 local time of the first day
  std::int64_t End = 0;    // 00:00:00 local time of the day after the last day

  static constexpr auto JsonFields() {
    using H = HolidayActivity;
    return std::tuple{json::Field{"Type", &H::Type}, json::Field{"Start", &H::Start}, json::Field{"End", &H::End}};
  }
};

struct BossBase {
  std::int64_t StartTime = 0;  // seconds after midnight
  std::int64_t EndTime = 0;
  std::int64_t CombatTimeLen = 0;
  std::int64_t AttackReport = 0;
  std::int64_t KillDelayNotify = 0;
  std::int64_t BossMinHpUp = 0;

  static constexpr auto JsonFields() {
    using B = BossBase;
    return std::tuple{json::Field{"StartTime", &B::StartTime},
                      json::Field{"EndTime", &B::EndTime},
                      json::Field{"CombatTimeLen", &B::CombatTimeLen},
                      json::Field{"AttackReport", &B::AttackReport},
                      json::Field{"KillDelayNotify", &B::KillDelayNotify},
                      json::Field{"BossMinHpUp", &B::BossMinHpUp}};
  }
};

}  // namespace vandrel::model
