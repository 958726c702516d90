// The experience each grade of an equipment box type needs. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidEquipBoxDevelop {
  std::int64_t BoxType = 0;
  std::int64_t Grade = 0;
  std::int64_t NeedEXP = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"BoxType", &MidEquipBoxDevelop::BoxType},
                      json::Field{"Grade", &MidEquipBoxDevelop::Grade},
                      json::Field{"TotalEXP", &MidEquipBoxDevelop::NeedEXP}};
  }
};

// "EquipBoxDevelop.json" into the server file of the same name; no rows give [].
void ExportMidEquipBoxDevelop(const std::string& path);

}  // namespace vandrel::exportjson
