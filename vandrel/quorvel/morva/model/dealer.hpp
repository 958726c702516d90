// Dealer records shared with the game servers: each dealer's favourites and goods count, and the
// goods entries of each kind per level range. Plain data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::model {

struct Favorite {
  std::int64_t Type = 0;
  std::int64_t Premium = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"type", &Favorite::Type}, json::Field{"premium", &Favorite::Premium}};
  }
};

struct DealerCfg {
  std::int64_t ID = 0;
  std::string Name;
  json::Slice<std::shared_ptr<model::Favorite>> Favorite;
  std::array<std::int64_t, 2> GoodsNum{};  // minimum, maximum

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"ID", &DealerCfg::ID}, json::Field{"Name", &DealerCfg::Name},
                      json::Field{"Favorite", &DealerCfg::Favorite}, json::Field{"GoodsNum", &DealerCfg::GoodsNum}};
  }
};

// The goods entry every kind record embeds.
struct DealerGoods {
  std::int64_t ID = 0;
  std::string Type;  // the kind's name
  std::int64_t Weight = 0;
  std::int64_t MaxSpaceNum = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"ID", &DealerGoods::ID}, json::Field{"Type", &DealerGoods::Type},
                      json::Field{"Weight", &DealerGoods::Weight},
                      json::Field{"MaxSpaceNum", &DealerGoods::MaxSpaceNum}};
  }
};

using DealerPairs = json::Slice<std::array<std::int64_t, 2>>;

// A goods entry and its range of another form.
template <class R>
struct DealerKind {
  DealerGoods Goods;
  R Range{};

  static constexpr auto JsonFields() {
    return std::tuple{json::Embed{&DealerKind::Goods}, json::Field{"Range", &DealerKind::Range}};
  }
};

using DealerCoin = DealerKind<std::array<std::int64_t, 3>>;
using DealerEquipment = DealerKind<DealerPairs>;
using DealerEquipmentLevelUp = DealerKind<DealerPairs>;
using DealerRoleLevelUp = DealerKind<std::array<std::int64_t, 2>>;
using DealerRoleStarUp = DealerKind<DealerPairs>;

// One level group: the level range from, to and one entry per goods kind.
struct DealerGoodsCfg {
  std::array<std::int64_t, 2> Level{};
  DealerCoin Coin;
  DealerEquipment Equipment;
  DealerEquipmentLevelUp EquipmentLevelUp;
  DealerRoleLevelUp RoleLevelUp;
  DealerRoleStarUp RoleStarUp;

  static constexpr auto JsonFields() {
    using G = DealerGoodsCfg;
    return std::tuple{json::Field{"Level", &G::Level},
                      json::Field{"Coin", &G::Coin},
                      json::Field{"Equipment", &G::Equipment},
                      json::Field{"EquipmentLevelUp", &G::EquipmentLevelUp},
                      json::Field{"RoleLevelUp", &G::RoleLevelUp},
                      json::Field{"RoleStarUp", &G::RoleStarUp}};
  }
};

}  // namespace vandrel::model
