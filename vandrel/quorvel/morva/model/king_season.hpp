// The king season's monster waves as the game servers read them: each wave with its level
// raises summed over the waves of its level up to it. Plain data.
#pragma once

#include <cstdint>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::model {

// LevelId and Wave together name a wave, since the wave numbers belong to a level. The raises are
// already summed, so a row can be used without reading the rows before it.
struct MasterMonsterWave {
  std::int64_t LevelId = 0;
  std::int64_t Wave = 0;
  std::int64_t Refresh = 0;
  std::int64_t Integral = 0;
  // A list of lists, although its key monsterGroupId reads like a single id.
  json::Slice<json::Slice<std::int64_t>> MonsterGroups;
  // Summed within the level: raises of 2, 0 and 3 in its first three waves give 2, 2 and 5 here,
  // and the next level starts its sum anew. Adding up the rows would count the early raises again.
  std::int64_t HpLevel = 0;
  std::int64_t AtkLevel = 0;
  std::int64_t EleAtklevel = 0;
  std::int64_t GoldEleDefLevel = 0;
  std::int64_t WoodEleDefLevel = 0;
  std::int64_t WaterEleDefLevel = 0;
  std::int64_t FireEleDefLevel = 0;
  std::int64_t SoilEleDefLevel = 0;
  std::int64_t EleIncLevel = 0;
  std::int64_t Repeat = 0;

  static constexpr auto JsonFields() {
    using W = MasterMonsterWave;
    return std::tuple{json::Field{"levelId", &W::LevelId},
                      json::Field{"wave", &W::Wave},
                      json::Field{"refresh", &W::Refresh},
                      json::Field{"integral", &W::Integral},
                      json::Field{"monsterGroupId", &W::MonsterGroups},
                      json::Field{"hpLevel", &W::HpLevel},
                      json::Field{"atkLevel", &W::AtkLevel},
                      json::Field{"eleAtkLevel", &W::EleAtklevel},
                      json::Field{"goldEleDefLevel", &W::GoldEleDefLevel},
                      json::Field{"woodEleDefLevel", &W::WoodEleDefLevel},
                      json::Field{"waterEleDefLevel", &W::WaterEleDefLevel},
                      json::Field{"fireEleDefLevel", &W::FireEleDefLevel},
                      json::Field{"soilEleDefLevel", &W::SoilEleDefLevel},
                      json::Field{"eleResLevel", &W::EleIncLevel},
                      json::Field{"repeat", &W::Repeat}};
  }
};

}  // namespace vandrel::model
