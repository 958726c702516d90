// The dealers' goods: weighted entries of five kinds, grouped by level range, from the text
// cells of "goods.json". Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidDealerGoods {
  std::int64_t ID = 0;
  std::string Name;  // the goods kind
  std::int64_t Weight = 0;
  std::int64_t Limit = 0;
  std::string GoodsNum;     // of a form that depends on the kind
  std::string WeaponLevel;  // the level range: from and to separated by ","

  static constexpr auto JsonFields() {
    using G = MidDealerGoods;
    return std::tuple{json::Field{"id", &G::ID},
                      json::Field{"type_name", &G::Name},
                      json::Field{"weight", &G::Weight},
                      json::Field{"num_limit", &G::Limit},
                      json::Field{"goods_num", &G::GoodsNum},
                      json::Field{"weapon_level", &G::WeaponLevel}};
  }
};

// "goods.json" into the server file of the same name. A cell of fewer numbers than its kind's
// form needs is a fault; doubtful values are logged and kept.
void ExtractDealerGoods(const std::string& path);

}  // namespace vandrel::exportjson
