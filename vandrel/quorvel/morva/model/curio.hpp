// Antique records shared with the game servers: parts and their levels, upgrade levels (keyed by
// type x 1000 + level), boxes, appraisal, events with their rewards by level, and the exchange
// with its prices by purchase. Plain data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::model {

using MaterialRef = std::shared_ptr<DropMaterial>;

// A part at one level. Its price is held by shared pointer, null until set, so copying the record
// copies only the pointer: both copies then refer to the same material, and a change made through
// one shows in the other.
struct CurioPart {
  std::int64_t Id = 0;
  std::int64_t Type = 0;
  std::int64_t Level = 0;
  std::int64_t IsCombine = 0;
  double RewardProbability = 0;
  MaterialRef Price;
  // Parts form a chain through this id; since 0 ends it, 0 cannot serve as the Id of a real next
  // part.
  std::int64_t NextLevelId = 0;  // the part one level higher, 0 for none

  static constexpr auto JsonFields() {
    using C = CurioPart;
    return std::tuple{json::Field{"Id", &C::Id},
                      json::Field{"Type", &C::Type},
                      json::Field{"Level", &C::Level},
                      json::Field{"IsCombine", &C::IsCombine},
                      json::Field{"RewardProbability", &C::RewardProbability},
                      json::Field{"Price", &C::Price},
                      json::Field{"NextLevelId", &C::NextLevelId}};
  }
};

struct CurioShowItem {
  // Type 2 at level 15 gives 2015. Levels must stay below 1000: type 1 at level 1000 would give
  // 2000, the id of type 2 at level 0.
  std::int64_t TypeLevelId = 0;
  // Type and Level repeat what the id encodes; nothing here derives one from the other, so whoever
  // fills the record must keep the three in step.
  std::int64_t Type = 0;
  std::int64_t Level = 0;
  MaterialRef Cost;
  MaterialRef Reward;
  std::int64_t RewardSpan = 0;
  std::int64_t NextLevel = 0;

  static constexpr auto JsonFields() {
    using C = CurioShowItem;
    return std::tuple{json::Field{"TypeLevelId", &C::TypeLevelId}, json::Field{"Type", &C::Type},
                      json::Field{"Level", &C::Level},             json::Field{"Cost", &C::Cost},
                      json::Field{"Reward", &C::Reward},           json::Field{"RewardSpan", &C::RewardSpan},
                      json::Field{"NextLevel", &C::NextLevel}};
  }
};

// TypeLevelId -> level.
using CurioLevels = json::Map<std::int64_t, CurioShowItem>;

struct CurioBox {
  std::int64_t Type = 0;
  std::int64_t EnergyCost = 0;
  std::int64_t OpenNum = 0;
  std::int64_t CD = 0;
  // This and SpeedCost are separate pointers, each null until set.
  MaterialRef Material;
  MaterialRef SpeedCost;

  static constexpr auto JsonFields() {
    using C = CurioBox;
    return std::tuple{json::Field{"Type", &C::Type},         json::Field{"EnergyCost", &C::EnergyCost},
                      json::Field{"OpenNum", &C::OpenNum},   json::Field{"CD", &C::CD},
                      json::Field{"Material", &C::Material}, json::Field{"SpeedCost", &C::SpeedCost}};
  }
};

struct CurioOut {
  std::int64_t Id = 0;
  std::int64_t Weight = 0;
  std::int64_t Max = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Id", &CurioOut::Id}, json::Field{"Weight", &CurioOut::Weight},
                      json::Field{"Max", &CurioOut::Max}};
  }
};

struct CurioEvaluate {
  // A list of costs, where the records above hold a single one; an element is a pointer and can be
  // null.
  json::Slice<MaterialRef> Cost;
  json::Slice<std::shared_ptr<CurioOut>> Outs;
  double ShowBaseReward = 0;
  std::int64_t ShowHotCD = 0;

  static constexpr auto JsonFields() {
    using C = CurioEvaluate;
    return std::tuple{json::Field{"Cost", &C::Cost}, json::Field{"Outs", &C::Outs},
                      json::Field{"ShowBaseReward", &C::ShowBaseReward}, json::Field{"ShowHotCD", &C::ShowHotCD}};
  }
};

// The JSON keys differ from the member names: Id is "serial_number", RandCosts is "cost", Citys is
// "city" and OtherCosts is "other".
struct CurioEventItem {
  std::int64_t Id = 0;
  // Costs are bare lists of numbers here, not MaterialRef objects, so the types do not tell what
  // each position means.
  json::Slice<json::Slice<std::int64_t>> RandCosts;
  json::Slice<std::string> Citys;
  json::Slice<json::Slice<std::int64_t>> OtherCosts;

  static constexpr auto JsonFields() {
    using C = CurioEventItem;
    return std::tuple{json::Field{"serial_number", &C::Id}, json::Field{"cost", &C::RandCosts},
                      json::Field{"city", &C::Citys}, json::Field{"other", &C::OtherCosts}};
  }
};

struct EventRewardItem {
  json::Slice<MaterialRef> Materials;
  std::int64_t Weight = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Materials", &EventRewardItem::Materials},
                      json::Field{"Weight", &EventRewardItem::Weight}};
  }
};

// Groups the weighted reward items of one level. The level is stored as a value, so it need not
// match the record's place in the Rewards list.
struct EventLevelReward {
  std::int64_t Level = 0;
  json::Slice<std::shared_ptr<EventRewardItem>> Items;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Level", &EventLevelReward::Level}, json::Field{"Items", &EventLevelReward::Items}};
  }
};

// Events and rewards are two independent lists: an event carries no level and no reference to a
// reward, and a reward set is told apart by its Level, not by an event's Id.
struct CurioEvents {
  json::Slice<std::shared_ptr<CurioEventItem>> Events;
  json::Slice<std::shared_ptr<EventLevelReward>> Rewards;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Events", &CurioEvents::Events}, json::Field{"Rewards", &CurioEvents::Rewards}};
  }
};

struct CurioExchangePrice {
  std::int64_t Times = 0;
  MaterialRef Price;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Times", &CurioExchangePrice::Times},
                      json::Field{"Price", &CurioExchangePrice::Price}};
  }
};

// Material belongs to the exchange as a whole, while each entry in Prices has a material of its
// own, paired with Times.
struct CurioExchange {
  std::int64_t Id = 0;
  std::int64_t Weight = 0;
  std::int64_t DayCount = 0;
  std::int64_t MinLevel = 0;
  MaterialRef Material;
  json::Slice<std::shared_ptr<CurioExchangePrice>> Prices;

  static constexpr auto JsonFields() {
    using C = CurioExchange;
    return std::tuple{json::Field{"Id", &C::Id},
                      json::Field{"Weight", &C::Weight},
                      json::Field{"DayCount", &C::DayCount},
                      json::Field{"MinLevel", &C::MinLevel},
                      json::Field{"Material", &C::Material},
                      json::Field{"Prices", &C::Prices}};
  }
};

}  // namespace vandrel::model
