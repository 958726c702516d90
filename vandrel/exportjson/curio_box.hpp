// The antique boxes: how often a box opens within its cool-down. Runs on the export's single
// task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidCurioBox {
  std::int64_t Type = 0;
  std::int64_t EnergyCost = 0;
  std::int64_t TimeCost = 0;
  std::int64_t CD = 0;
  json::Slice<std::int64_t> Material;
  json::Slice<std::int64_t> SpeedCost;

  static constexpr auto JsonFields() {
    using B = MidCurioBox;
    return std::tuple{json::Field{"box_type", &B::Type},      json::Field{"cost_energy", &B::EnergyCost},
                      json::Field{"cost_time", &B::TimeCost}, json::Field{"CD", &B::CD},
                      json::Field{"get_item", &B::Material},  json::Field{"speed_up", &B::SpeedCost}};
  }
};

// "antiqueBox.json" into the server file of the same name; a box whose opening takes no time
// is a fault.
void ExtractCurioBox(const std::string& path);

}  // namespace vandrel::exportjson
