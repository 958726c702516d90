// The PVP ranking rewards: each band's reward triples split into items and equipment; boxes add
// nothing here. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/exportjson/reward_box.hpp"

namespace vandrel::exportjson {

struct MidNormalRankPrize {
  std::int64_t Type = 0;
  std::int64_t Min = 0;
  std::int64_t Max = 0;
  json::Slice<RewardTriple> Prize;

  static constexpr auto JsonFields() {
    using P = MidNormalRankPrize;
    return std::tuple{json::Field{"type", &P::Type}, json::Field{"rankingUpperLimit", &P::Min},
                      json::Field{"rankingLowerLimit", &P::Max}, json::Field{"reward", &P::Prize}};
  }
};

// "PVPRankingReward.json" into the server file of the same name; no rows give [].
void ExtractPVPRankingReward(const std::string& path);

}  // namespace vandrel::exportjson
