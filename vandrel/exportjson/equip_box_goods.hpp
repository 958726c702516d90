// Equipment boxes as shop goods for the gift goods list: the key gift packs and one good per box
// (opened with its key item). Neither writes a file. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

struct MidBoxKeyGiftItem {
  std::int64_t ID = 0;
  std::int64_t Type = 0;
  std::int64_t BoxType = 0;
  json::Slice<json::Slice<std::int64_t>> Materials;
  std::int64_t GetType = 0;
  std::int64_t Price = 0;
  std::int64_t Limit = 0;
  std::int64_t AdCoolDown = 0;
  std::int64_t PlatGroup = 0;

  static constexpr auto JsonFields() {
    using G = MidBoxKeyGiftItem;
    return std::tuple{json::Field{"GiftPackID", &G::ID},
                      json::Field{"GoodsType", &G::Type},
                      json::Field{"BoxType", &G::BoxType},
                      json::Field{"PropList", &G::Materials},
                      json::Field{"GetType", &G::GetType},
                      json::Field{"Price", &G::Price},
                      json::Field{"LimitTimes", &G::Limit},
                      json::Field{"AdCoolDown", &G::AdCoolDown},
                      json::Field{"platformGroupId", &G::PlatGroup}};
  }
};

struct MidEquipBoxBase {
  std::int64_t GoodsId = 0;
  std::int64_t BoxType = 0;
  std::int64_t Cost = 0;  // the key item that opens the box

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"goods_id", &MidEquipBoxBase::GoodsId},
                      json::Field{"BoxType", &MidEquipBoxBase::BoxType},
                      json::Field{"OpenProp", &MidEquipBoxBase::Cost}};
  }
};

model::GoodsList ExtractBoxKeyGift(const std::string& path);
model::GoodsList ExtractEquipBoxBase(const std::string& path);

}  // namespace vandrel::exportjson
