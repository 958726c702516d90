// The endless passport's purchase packs: rows of "EndlessPassportBase.json", which become shop
// goods for the gift goods list and give the base settings their passport experience additions.
// Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

struct MidEndlessPassGift {
  std::int64_t ID = 0;
  std::int64_t GoodsType = 0;
  std::string Name;
  std::int64_t GetType = 0;
  std::int64_t Price = 0;
  std::int64_t RewardNum = 0;
  std::int64_t ReturnDiamond = 0;
  std::int64_t AddPassportExp = 0;
  std::int64_t GetPassportExpRate = 0;

  static constexpr auto JsonFields() {
    using G = MidEndlessPassGift;
    return std::tuple{json::Field{"GiftPackID", &G::ID},
                      json::Field{"GoodsType", &G::GoodsType},
                      json::Field{"Name", &G::Name},
                      json::Field{"GetType", &G::GetType},
                      json::Field{"Price", &G::Price},
                      json::Field{"RewardNum", &G::RewardNum},
                      json::Field{"ReturnDiamond", &G::ReturnDiamond},
                      json::Field{"AddPassportExp", &G::AddPassportExp},
                      json::Field{"GetPassportExpRate", &G::GetPassportExpRate}};
  }
};

// Get type of the senior passport pack; every other pack is a middle one.
inline constexpr std::int64_t kSeniorPassGetType = 7;
inline constexpr std::int64_t kPassportExpItem = 10002;
inline constexpr std::int64_t kDiamondItem = 1002;

model::GoodsList ExtractEndlessPassGift(const std::string& path);

}  // namespace vandrel::exportjson
