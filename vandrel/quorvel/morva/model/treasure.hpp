// Treasure records as the game servers load them: one per treasure star row and level, with its
// costs and links, and its battle attributes. Plain data.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::model {

// Star and level are both part of the row, so one treasure spans many records. Number is kept
// apart from ID, and the record itself does nothing to keep either of them unique.
struct TreasuresAttr {
  std::int64_t ID = 0;
  std::int64_t Number = 0;
  std::string Name;
  std::int64_t Star = 0;
  std::int64_t Level = 0;
  // Links to other rows are plain numbers, here and in NextStarId, not pointers. Following one
  // takes a lookup, and nothing in the record ensures that the target exists. Both start at 0.
  std::int64_t NextLevelId = 0;
  std::int64_t Quality = 0;
  std::int64_t MaxLevel = 0;
  std::int64_t ElementType = 0;
  double StarUpProbability = 0;
  json::Slice<std::int64_t> LuckyValue;
  std::int64_t NextStarId = 0;
  json::Slice<std::int64_t> Skill;
  // Three separate material lists, each with its own key, so a price put under the wrong key still
  // parses as a valid list but lands in the wrong member.
  json::Slice<DropMaterial> StarCost;
  json::Slice<DropMaterial> Cost;
  json::Slice<DropMaterial> ActiveCost;
  double ComBatEffe = 0;

  // The key strings are the contract with the data, while the member pointers carry the types.
  // Changing a member's type therefore changes what JSON its key must hold, even though this table
  // stays the same.
  static constexpr auto JsonFields() {
    using T = TreasuresAttr;
    return std::tuple{json::Field{"ID", &T::ID},
                      json::Field{"Number", &T::Number},
                      json::Field{"Name", &T::Name},
                      json::Field{"Star", &T::Star},
                      json::Field{"Level", &T::Level},
                      json::Field{"NextLevelId", &T::NextLevelId},
                      json::Field{"Quality", &T::Quality},
                      json::Field{"MaxLevel", &T::MaxLevel},
                      json::Field{"ElementType", &T::ElementType},
                      json::Field{"StarUpProbability", &T::StarUpProbability},
                      json::Field{"LuckyValue", &T::LuckyValue},
                      json::Field{"NextStarId", &T::NextStarId},
                      json::Field{"Skill", &T::Skill},
                      json::Field{"StarCost", &T::StarCost},
                      json::Field{"Cost", &T::Cost},
                      json::Field{"ActiveCost", &T::ActiveCost},
                      json::Field{"ComBatEffe", &T::ComBatEffe}};
  }
};

// Keeps the battle numbers apart from TreasuresAttr, though ID, Level, MaxLevel and Skill appear
// in both. The two copies are independent, so a change to one does not reach the other.
struct TreasureBattleAttr {
  std::int64_t ID = 0;
  std::int64_t Level = 0;
  std::int64_t MaxLevel = 0;
  json::Slice<std::int64_t> Skill;
  std::int64_t Hp = 0;
  // Fractional, while Hp is whole: storing Hp plus HpUp back in an integer drops the fraction, so
  // 100 plus 2.5 becomes 102.
  double HpUp = 0;
  std::int64_t EleType = 0;
  std::int64_t EleAtk = 0;
  double EleAtkPer = 0;
  // Defence comes as a whole number and a fractional Per value for each of five elements. Another
  // element would need both members and both entries in JsonFields.
  std::int64_t GoldEleDef = 0;
  double GoldEleDefPer = 0;
  std::int64_t WoodEleDef = 0;
  double WoodEleDefPer = 0;
  std::int64_t WaterEleDef = 0;
  double WaterEleDefPer = 0;
  std::int64_t FireEleDef = 0;
  double FireEleDefPer = 0;
  std::int64_t SoilEleDef = 0;
  double SoilEleDefPer = 0;

  static constexpr auto JsonFields() {
    using B = TreasureBattleAttr;
    return std::tuple{json::Field{"ID", &B::ID},
                      json::Field{"Level", &B::Level},
                      json::Field{"MaxLevel", &B::MaxLevel},
                      json::Field{"Skill", &B::Skill},
                      json::Field{"Hp", &B::Hp},
                      json::Field{"HpUp", &B::HpUp},
                      json::Field{"EleType", &B::EleType},
                      json::Field{"EleAtk", &B::EleAtk},
                      json::Field{"EleAtkPer", &B::EleAtkPer},
                      json::Field{"GoldEleDef", &B::GoldEleDef},
                      json::Field{"GoldEleDefPer", &B::GoldEleDefPer},
                      json::Field{"WoodEleDef", &B::WoodEleDef},
                      json::Field{"WoodEleDefPer", &B::WoodEleDefPer},
                      json::Field{"WaterEleDef", &B::WaterEleDef},
                      json::Field{"WaterEleDefPer", &B::WaterEleDefPer},
                      json::Field{"FireEleDef", &B::FireEleDef},
                      json::Field{"FireEleDefPer", &B::FireEleDefPer},
                      json::Field{"SoilEleDef", &B::SoilEleDef},
                      json::Field{"SoilEleDefPer", &B::SoilEleDefPer}};
  }
};

}  // namespace vandrel::model
