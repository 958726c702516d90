// Reward triples [kind, id, count] (kind 0 item, 1 equipment, 2 reward box) and the rows of the
// reward box table, which the box step hands to the converters that expand boxes. Plain data.
#pragma once

#include <array>
#include <cstdint>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

// Read into exactly three numbers: short arrays are zero-filled, longer ones cut.
using RewardTriple = std::array<std::int64_t, 3>;

struct MidRewardBox {
  std::int64_t ID = 0;
  json::Slice<RewardTriple> Prize;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"ID", &MidRewardBox::ID}, json::Field{"RewardList", &MidRewardBox::Prize}};
  }
};

using RewardBoxes = json::Slice<MidRewardBox>;

}  // namespace vandrel::exportjson
