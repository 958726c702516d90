// The patrol's random items, grouped by item group. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidResRandItem {
  std::int64_t GroupId = 0;
  std::int64_t ID = 0;
  std::int64_t Weight = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"GroupID", &MidResRandItem::GroupId}, json::Field{"ItemID", &MidResRandItem::ID},
                      json::Field{"Weight", &MidResRandItem::Weight}};
  }
};

// "PatrolRewardList.json" into the server file of the same name: groups in order of first
// appearance, items in file order.
void ExportPatrolRandItem(const std::string& path);

}  // namespace vandrel::exportjson
