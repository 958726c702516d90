// Equipment box records shared with the game servers: the quality weights of each box type's
// grade and the experience each grade needs. Plain data.
#pragma once

#include <cstdint>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::model {

// Quality type 1 to 13, or kMaterialQuality for the material draw.
struct BoxQualityWeight {
  std::int64_t Type = 0;
  std::int64_t Weight = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Type", &BoxQualityWeight::Type}, json::Field{"Weight", &BoxQualityWeight::Weight}};
  }
};

inline constexpr std::int64_t kMaterialQuality = 100;

struct EquipBoxQualityLevel {
  std::int64_t BoxType = 0;
  std::int64_t Level = 0;
  json::Slice<BoxQualityWeight> Boxs;
  std::int64_t Guarded = 0;  // the grade's floor quality

  static constexpr auto JsonFields() {
    using L = EquipBoxQualityLevel;
    return std::tuple{json::Field{"BoxType", &L::BoxType}, json::Field{"Grade", &L::Level},
                      json::Field{"Boxs", &L::Boxs}, json::Field{"Guarded", &L::Guarded}};
  }
};

struct EquipBoxExpLevel {
  std::int64_t BoxType = 0;
  std::int64_t Level = 0;
  std::int64_t NeedExp = 0;

  static constexpr auto JsonFields() {
    using L = EquipBoxExpLevel;
    return std::tuple{json::Field{"BoxType", &L::BoxType}, json::Field{"Grade", &L::Level},
                      json::Field{"NeedEXP", &L::NeedExp}};
  }
};

}  // namespace vandrel::model
