// The VIP recharge table "VIPRecharge.json" as the daily grants of each VIP level. Runs on the
// export's task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidVipEffect {
  std::int64_t ID = 0;
  json::Slice<json::Slice<std::int64_t>> Materials;
  std::int64_t PatrolTime = 0;
  std::int64_t PatrolRate = 0;
  std::int64_t StamaTopLimit = 0;
  std::int64_t ActivitysTicket = 0;
  std::int64_t ChapterTicket = 0;
  std::int64_t ClimbFloorTicket = 0;

  static constexpr auto JsonFields() {
    using V = MidVipEffect;
    return std::tuple{json::Field{"Shop_ID", &V::ID},
                      json::Field{"Daily_Recharge", &V::Materials},
                      json::Field{"PatrolTime_Add", &V::PatrolTime},
                      json::Field{"PatrolReward_Add", &V::PatrolRate},
                      json::Field{"WearyValue_Add", &V::StamaTopLimit},
                      json::Field{"ActivityFreeValue_Add", &V::ActivitysTicket},
                      json::Field{"ChapterDailyValue_Add", &V::ChapterTicket},
                      json::Field{"ClimbDailyFreeValue_Add", &V::ClimbFloorTicket}};
  }
};

// Writes "VIPRecharge.json"; grant entries that are not [id, count] are logged and left out.
void ExtractVIPRecharge(const std::string& filePath);

}  // namespace vandrel::exportjson
