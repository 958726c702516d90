// A player level as the game servers load it: experience and the level's rewards split into
// items and equipment. Plain data.
#pragma once

#include <cstdint>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::model {

struct PlayerLevelAttr {
  std::int64_t Level = 0;
  std::int64_t Exp = 0;
  json::Slice<DropMaterial> Reward = json::Slice<DropMaterial>::Empty();
  json::Slice<std::int64_t> RewardEquip = json::Slice<std::int64_t>::Empty();

  static constexpr auto JsonFields() {
    using P = PlayerLevelAttr;
    return std::tuple{json::Field{"Level", &P::Level}, json::Field{"Exp", &P::Exp}, json::Field{"Reward", &P::Reward},
                      json::Field{"RewardEquip", &P::RewardEquip}};
  }
};

}  // namespace vandrel::model
