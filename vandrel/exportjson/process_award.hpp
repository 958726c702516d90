// The chapter progress rewards: one award per reward entry, reward boxes opened in place. Runs
// on the export's single task.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vandrel/exportjson/reward_box.hpp"

namespace vandrel::exportjson {

struct MidProcessAward {
  std::int64_t ID = 0;
  std::int64_t Chapter = 0;
  std::int64_t Difficulty = 0;
  std::int64_t Process = 0;
  // [unused, kind, id, count]
  json::Slice<std::array<std::int64_t, 4>> Awards;

  static constexpr auto JsonFields() {
    using A = MidProcessAward;
    return std::tuple{json::Field{"ID", &A::ID}, json::Field{"DungeonsID", &A::Chapter},
                      json::Field{"Difficulty", &A::Difficulty}, json::Field{"Node", &A::Process},
                      json::Field{"RewardList", &A::Awards}};
  }
};

struct AwardMaterial {
  std::int64_t ID = 0;  // the entry's place in the row's list, from 0
  model::Materials Materials;
  model::Ids Equips;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"ID", &AwardMaterial::ID}, json::Field{"Materials", &AwardMaterial::Materials},
                      json::Field{"Equips", &AwardMaterial::Equips}};
  }
};

struct ProcessAward {
  std::int64_t ID = 0;
  std::int64_t Chapter = 0;
  std::int64_t Difficulty = 0;
  std::int64_t Process = 0;
  json::Slice<AwardMaterial> Awards;

  static constexpr auto JsonFields() {
    using A = ProcessAward;
    return std::tuple{json::Field{"ID", &A::ID}, json::Field{"Chapter", &A::Chapter},
                      json::Field{"Difficulty", &A::Difficulty}, json::Field{"Process", &A::Process},
                      json::Field{"Awards", &A::Awards}};
  }
};

// "ProgressReward.json" into the server file of the same name; no rows give [].
void ExtractProcessAward(const std::string& path, const RewardBoxes& boxes);

}  // namespace vandrel::exportjson
