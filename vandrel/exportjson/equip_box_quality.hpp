// The quality weights of each equipment box type's grade: the weights that are not 0, the
// material draw first. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidEquipBoxQuality {
  std::int64_t BoxType = 0;
  std::int64_t Grade = 0;
  std::int64_t MaterialWeight = 0;
  std::int64_t Weight1 = 0, Weight2 = 0, Weight3 = 0, Weight4 = 0, Weight5 = 0, Weight6 = 0, Weight7 = 0, Weight8 = 0,
               Weight9 = 0, Weight10 = 0, Weight11 = 0, Weight12 = 0, Weight13 = 0;
  std::int64_t GuardQuality = 0;

  static constexpr auto JsonFields() {
    using Q = MidEquipBoxQuality;
    return std::tuple{json::Field{"BoxType", &Q::BoxType},
                      json::Field{"Grade", &Q::Grade},
                      json::Field{"MaterialWeight", &Q::MaterialWeight},
                      json::Field{"Weight_1", &Q::Weight1},
                      json::Field{"Weight_2", &Q::Weight2},
                      json::Field{"Weight_3", &Q::Weight3},
                      json::Field{"Weight_4", &Q::Weight4},
                      json::Field{"Weight_5", &Q::Weight5},
                      json::Field{"Weight_6", &Q::Weight6},
                      json::Field{"Weight_7", &Q::Weight7},
                      json::Field{"Weight_8", &Q::Weight8},
                      json::Field{"Weight_9", &Q::Weight9},
                      json::Field{"Weight_10", &Q::Weight10},
                      json::Field{"Weight_11", &Q::Weight11},
                      json::Field{"Weight_12", &Q::Weight12},
                      json::Field{"Weight_13", &Q::Weight13},
                      json::Field{"FloorsQuality", &Q::GuardQuality}};
  }
};

// "EquipBoxQuality.json" into the server file of the same name; no rows give [].
void ExportEquipBoxQuality(const std::string& path);

}  // namespace vandrel::exportjson
