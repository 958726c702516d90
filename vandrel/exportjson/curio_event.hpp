// The antique events and their rewards grouped by antique level. Runs on the export's single
// task.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/curio.hpp"

namespace vandrel::exportjson {

struct MidEventReward {
  std::int64_t Level = 0;
  json::Slice<json::Slice<std::int64_t>> Items;
  std::int64_t Weight = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"antiques_level", &MidEventReward::Level},
                      json::Field{"reward", &MidEventReward::Items}, json::Field{"weight", &MidEventReward::Weight}};
  }
};

// "antiqueEvent.json" and the rewards of "antiqueEventReward.json" into the server file
// "antiqueEvent.json".
void ExtractCurioEvent(const std::string& path, const std::string& rewardPath);
// The reward rows by level: levels in order of first appearance, items in file order. A reward
// item of fewer than two numbers is a fault.
json::Slice<std::shared_ptr<model::EventLevelReward>> ExtractCurioEventReward(const std::string& path);

}  // namespace vandrel::exportjson
