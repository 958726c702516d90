// The endless mode's level prizes and ranking prizes: reward triples split into items and
// equipment, with the contents of reward boxes behind the row's direct rewards. Runs on the
// export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/exportjson/reward_box.hpp"

namespace vandrel::exportjson {

struct MidEndlessLevelPrize {
  std::int64_t ID = 0;
  std::int64_t Level = 0;
  json::Slice<RewardTriple> Prize;

  static constexpr auto JsonFields() {
    using P = MidEndlessLevelPrize;
    return std::tuple{json::Field{"ID", &P::ID}, json::Field{"LevelNum", &P::Level},
                      json::Field{"RewardList", &P::Prize}};
  }
};

struct MidEndlessRankPrize {
  std::int64_t ID = 0;
  std::int64_t Min = 0;
  std::int64_t Max = 0;
  json::Slice<RewardTriple> Prize;

  static constexpr auto JsonFields() {
    using P = MidEndlessRankPrize;
    return std::tuple{json::Field{"ID", &P::ID}, json::Field{"MinRanking", &P::Min}, json::Field{"MaxRanking", &P::Max},
                      json::Field{"RankRewardList", &P::Prize}};
  }
};

// "EndlessLevelReward.json" into the server file of the same name; no rows give [].
void ExportEndlessLevelPrize(const std::string& path, const RewardBoxes& boxes);
// "EndlessRankingReward.json" likewise.
void ExportEndlessRankPrize(const std::string& path, const RewardBoxes& boxes);

}  // namespace vandrel::exportjson
