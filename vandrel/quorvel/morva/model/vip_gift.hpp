// What a VIP level grants each day, as the game servers load it. Plain data.
#pragma once

#include <cstdint>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::model {

// Counts and limits are whole numbers starting at 0, so a default-constructed record grants
// nothing and has an empty material list.
struct VipGift {
  std::int64_t ID = 0;
  json::Slice<DropMaterial> Materials;
  std::int64_t PatrolTime = 0;
  std::int64_t PatrolRate = 0;
  std::int64_t StamaTopLimit = 0;
  std::int64_t ActivitysTicket = 0;
  std::int64_t ChapterTicket = 0;
  std::int64_t ClimbFloorTicket = 0;

  // Lists the members by key for the JSON code. The strings must match the data exactly, including
  // spellings such as StamaTopLimit and ActivitysTicket; correcting one here alone would stop it
  // matching existing data.
  static constexpr auto JsonFields() {
    using V = VipGift;
    return std::tuple{json::Field{"ID", &V::ID},
                      json::Field{"Materials", &V::Materials},
                      json::Field{"PatrolTime", &V::PatrolTime},
                      json::Field{"PatrolRate", &V::PatrolRate},
                      json::Field{"StamaTopLimit", &V::StamaTopLimit},
                      json::Field{"ActivitysTicket", &V::ActivitysTicket},
                      json::Field{"ChapterTicket", &V::ChapterTicket},
                      json::Field{"ClimbFloorTicket", &V::ClimbFloorTicket}};
  }
};

}  // namespace vandrel::model
