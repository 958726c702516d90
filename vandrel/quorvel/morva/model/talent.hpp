// Talent and divination records as the game servers load them: a talent's growth, the cost of
// each talent count, the divination settings and the divination entries joined with their
// buffs. Plain data.
#pragma once

#include <cstdint>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::model {

// Holds a talent's growth as starting values and steps, in doubles so that fractional steps are
// kept. A default-constructed record is all zeros, so an ID of 0 may simply mean that nothing was
// set.
struct PlayerTalentAttr {
  std::int64_t ID = 0;
  std::int64_t MaxLevel = 0;
  double BaseValue = 0;
  double UpValue = 0;
  // The JSON key repeats this spelling as a separate string, so renaming the member alone leaves
  // the key unchanged.
  double ComBatEffe = 0;
  double CombatEffeUp = 0;

  // Pairs each JSON key with a pointer to its member, so the layout can be read without an object.
  // A new member needs its own entry here, or code that walks the tuple won't see it.
  static constexpr auto JsonFields() {
    using T = PlayerTalentAttr;
    return std::tuple{json::Field{"ID", &T::ID},
                      json::Field{"MaxLevel", &T::MaxLevel},
                      json::Field{"BaseValue", &T::BaseValue},
                      json::Field{"UpValue", &T::UpValue},
                      json::Field{"ComBatEffe", &T::ComBatEffe},
                      json::Field{"CombatEffeUp", &T::CombatEffeUp}};
  }
};

struct TalentCost {
  std::int64_t Times = 0;
  json::Slice<DropMaterial> Cost;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Times", &TalentCost::Times}, json::Field{"Cost", &TalentCost::Cost}};
  }
};

struct DivinationBase {
  // A single material, whereas TalentCost keeps a list under the same key, so the two JSON shapes
  // are not interchangeable.
  DropMaterial Cost;
  std::int64_t AccCost = 0;
  std::int64_t MaxCost = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Cost", &DivinationBase::Cost}, json::Field{"AccCost", &DivinationBase::AccCost},
                      json::Field{"MaxCost", &DivinationBase::MaxCost}};
  }
};

struct DivinationItems {
  std::int64_t ID = 0;
  std::int64_t BuffId = 0;
  std::int64_t FirstChance = 0;
  // A list of whole numbers beside the single FirstChance; its length is not checked here, so test
  // it before indexing.
  json::Slice<std::int64_t> OrdinaryChance;
  std::int64_t Type = 0;
  std::int64_t GainValue = 0;
  std::int64_t TimeLen = 0;
  std::int64_t AddTimeLen = 0;
  std::int64_t MaxAddCount = 0;

  static constexpr auto JsonFields() {
    using D = DivinationItems;
    return std::tuple{json::Field{"ID", &D::ID},
                      json::Field{"BuffId", &D::BuffId},
                      json::Field{"FirstChance", &D::FirstChance},
                      json::Field{"OrdinaryChance", &D::OrdinaryChance},
                      json::Field{"Type", &D::Type},
                      json::Field{"GainValue", &D::GainValue},
                      json::Field{"TimeLen", &D::TimeLen},
                      json::Field{"AddTimeLen", &D::AddTimeLen},
                      json::Field{"MaxAddCount", &D::MaxAddCount}};
  }
};

}  // namespace vandrel::model
