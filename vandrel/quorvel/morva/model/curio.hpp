// Antique upgrade levels as the level table holds them: one per type and level, keyed by
// type x 1000 + level. Plain data.
#pragma once

#include <cstdint>
#include <memory>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::model {

struct CurioShowItem {
  std::int64_t TypeLevelId = 0;
  std::int64_t Type = 0;
  std::int64_t Level = 0;
  std::shared_ptr<DropMaterial> Cost;
  std::shared_ptr<DropMaterial> Reward;
  std::int64_t RewardSpan = 0;
  std::int64_t NextLevel = 0;

  static constexpr auto JsonFields() {
    using C = CurioShowItem;
    return std::tuple{json::Field{"TypeLevelId", &C::TypeLevelId}, json::Field{"Type", &C::Type},
                      json::Field{"Level", &C::Level},             json::Field{"Cost", &C::Cost},
                      json::Field{"Reward", &C::Reward},           json::Field{"RewardSpan", &C::RewardSpan},
                      json::Field{"NextLevel", &C::NextLevel}};
  }
};

// TypeLevelId -> level.
using CurioLevels = json::Map<std::int64_t, CurioShowItem>;

}  // namespace vandrel::model
