// The activities' reward multiples, written as text by the designers, as numbers with one
// decimal place. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct RawActivityMultiple {
  std::int64_t ID = 0;
  std::string RewardMultiple;  // a decimal number as text

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"ID", &RawActivityMultiple::ID},
                      json::Field{"rewardMultiple", &RawActivityMultiple::RewardMultiple}};
  }
};

struct ActivityMultiple {
  std::int64_t ID = 0;
  double RewardMultiple = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"ID", &ActivityMultiple::ID},
                      json::Field{"rewardMultiple", &ActivityMultiple::RewardMultiple}};
  }
};

// "activityMultiple.json" into the server file of the same name; one multiple that does not read
// leaves the earlier file as it was.
void ExtractActivityMultiple(const std::string& path);

}  // namespace vandrel::exportjson
