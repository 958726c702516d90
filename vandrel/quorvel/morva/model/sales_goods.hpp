// The goods record of every goods converter (a shop row, a prop, a gift pack) with its further
// price tiers, the equipment id range, and the helpers that split design lists into items and
// equipment. A goods record is made once and then shared by reference (the gift goods list, the
// shop's merge map, the web product records). Plain data; not shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::model {

inline constexpr std::int64_t MinEquipId = 10000001;
inline constexpr std::int64_t MaxEquipId = 100000000;

inline bool IsEquipId(std::int64_t id) { return MinEquipId <= id && id <= MaxEquipId; }

using Materials = json::Slice<DropMaterial>;
using Ids = json::Slice<std::int64_t>;

struct SalesGoods2 {
  model::Materials Materials;
  model::Materials Cost;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Materials", &SalesGoods2::Materials}, json::Field{"Cost", &SalesGoods2::Cost}};
  }
};

struct SalesGoods {
  std::int64_t ID = 0;
  model::Materials Materials;
  Ids Equipments;
  model::Materials Gift;
  model::Materials Cost;
  json::Slice<SalesGoods2> OtherGoods;
  std::int64_t AdCoolDown = 0;
  std::int64_t AdDayTimes = 0;
  Ids AdDayType;
  std::int64_t TotalTimes = 0;
  std::int64_t FirstDouble = 0;
  std::int64_t GoodsType = 0;
  std::int64_t StartTime = 0;
  std::int64_t EndTime = 0;
  std::int64_t OpenLevel = 0;
  std::int64_t MaxLevel = 0;
  std::int64_t PlatGroup = 0;
  std::int64_t GiftGroupID = 0;
  std::int64_t SerialID = 0;

  static constexpr auto JsonFields() {
    using G = SalesGoods;
    return std::tuple{json::Field{"ID", &G::ID},
                      json::Field{"Materials", &G::Materials},
                      json::Field{"Equipments", &G::Equipments},
                      json::Field{"Gift", &G::Gift},
                      json::Field{"Cost", &G::Cost},
                      json::Field{"OtherGoods", &G::OtherGoods},
                      json::Field{"AdCoolDown", &G::AdCoolDown},
                      json::Field{"AdDayTimes", &G::AdDayTimes},
                      json::Field{"AdDayType", &G::AdDayType},
                      json::Field{"TotalTimes", &G::TotalTimes},
                      json::Field{"FirstDouble", &G::FirstDouble},
                      json::Field{"GoodsType", &G::GoodsType},
                      json::Field{"StartTime", &G::StartTime},
                      json::Field{"EndTime", &G::EndTime},
                      json::Field{"OpenLevel", &G::OpenLevel},
                      json::Field{"MaxLevel", &G::MaxLevel},
                      json::Field{"PlatGroup", &G::PlatGroup},
                      json::Field{"GiftGroupID", &G::GiftGroupID},
                      json::Field{"SerialID", &G::SerialID}};
  }
};

using GoodsRef = std::shared_ptr<SalesGoods>;
// Goods as converters hand them on: references, never copies.
using GoodsList = std::vector<GoodsRef>;

// An equipment id stands for count copies in Equipments (none when count <= 0), any other id
// for the item {id, count} in Materials.
void AddItemOrEquipment(SalesGoods& g, std::int64_t id, std::int64_t count);

// One DropMaterial {id, count} per [id, count, ...]; a list shorter than two is a fault.
Materials ExtractMaterials(const json::Slice<json::Slice<std::int64_t>>& lists);
// Per [kind, id, count, ...]: kind 0 an item {id, count}; any other kind id as equipment,
// count times. A list shorter than three is a fault.
std::pair<Materials, Ids> ExtractMerialEquips(const json::Slice<json::Slice<std::int64_t>>& lists);

}  // namespace vandrel::model
