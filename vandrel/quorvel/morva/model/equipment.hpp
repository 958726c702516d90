// Equipment records as the game servers load them: the equipment with its next-star link and
// its battle attributes, the slot (body) level costs, the slot steps and their battle
// attributes. Plain data.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::model {

// The general half of an equipment; EquipBattleAttr holds the battle half. ID, MaxLevel and Skill
// stand in both, so a change to how one of them is filled has to reach the other record too.
struct EquipmentAttr {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Star = 0;
  std::int64_t MaxLevel = 0;
  std::int64_t Model = 0;
  std::int64_t Body = 0;
  // The link to the equipment's next star. It stays 0 in a record for which no link is set.
  std::int64_t NextStar = 0;
  std::int64_t Price = 0;
  // The entries use DropMaterial's own small-letter keys, so 3 of item 5 is written as an object
  // with id 5 and count 3, although the keys of this record start with capitals.
  json::Slice<DropMaterial> Extract;
  // Spelled with a capital B, unlike CombatEffeUp below. The JSON keys repeat both spellings, so
  // evening them out in the key strings would change the file format.
  double ComBatEffe = 0;
  double CombatEffeUp = 0;
  json::Slice<std::int64_t> Skill;

  static constexpr auto JsonFields() {
    using E = EquipmentAttr;
    return std::tuple{json::Field{"ID", &E::ID},
                      json::Field{"Name", &E::Name},
                      json::Field{"Star", &E::Star},
                      json::Field{"MaxLevel", &E::MaxLevel},
                      json::Field{"Model", &E::Model},
                      json::Field{"Body", &E::Body},
                      json::Field{"NextStar", &E::NextStar},
                      json::Field{"Price", &E::Price},
                      json::Field{"Extract", &E::Extract},
                      json::Field{"ComBatEffe", &E::ComBatEffe},
                      json::Field{"CombatEffeUp", &E::CombatEffeUp},
                      json::Field{"Skill", &E::Skill}};
  }
};

// Atk, Def and Hp each come as a whole number with two fractional companions, LevUp and Up, while
// AtkSpeed has only Up. The companions are doubles because a whole-number type would cut off their
// fractions, so a new rate of this sort should be a double too.
struct EquipBattleAttr {
  std::int64_t ID = 0;
  std::int64_t MaxLevel = 0;
  std::int64_t Atk = 0;
  double AtkLevUp = 0;
  double AtkUp = 0;
  std::int64_t Def = 0;
  double DefLevUp = 0;
  double DefUp = 0;
  std::int64_t Hp = 0;
  double HpLevUp = 0;
  double HpUp = 0;
  std::int64_t AtkSpeed = 0;
  double AtkSpeedUp = 0;
  std::int64_t Shift = 0;
  double AvdUp = 0;
  double LukUp = 0;
  double CrtUp = 0;
  double AccuUp = 0;
  // The spelling Radio is also that of the JSON key, so the two have to be kept in step with
  // whatever reads the file.
  double RoleRadio = 0;
  // Whole numbers as in EquipmentAttr's Skill, written under the same key in both records.
  json::Slice<std::int64_t> Skill;
  double BossUp = 0;
  double MonUp = 0;

  static constexpr auto JsonFields() {
    using B = EquipBattleAttr;
    return std::tuple{json::Field{"ID", &B::ID},
                      json::Field{"MaxLevel", &B::MaxLevel},
                      json::Field{"Atk", &B::Atk},
                      json::Field{"AtkLevUp", &B::AtkLevUp},
                      json::Field{"AtkUp", &B::AtkUp},
                      json::Field{"Def", &B::Def},
                      json::Field{"DefLevUp", &B::DefLevUp},
                      json::Field{"DefUp", &B::DefUp},
                      json::Field{"Hp", &B::Hp},
                      json::Field{"HpLevUp", &B::HpLevUp},
                      json::Field{"HpUp", &B::HpUp},
                      json::Field{"AtkSpeed", &B::AtkSpeed},
                      json::Field{"AtkSpeedUp", &B::AtkSpeedUp},
                      json::Field{"Shift", &B::Shift},
                      json::Field{"AvdUp", &B::AvdUp},
                      json::Field{"LukUp", &B::LukUp},
                      json::Field{"CrtUp", &B::CrtUp},
                      json::Field{"AccuUp", &B::AccuUp},
                      json::Field{"RoleRadio", &B::RoleRadio},
                      json::Field{"Skill", &B::Skill},
                      json::Field{"BossUp", &B::BossUp},
                      json::Field{"MonUp", &B::MonUp}};
  }
};

// One row per slot and level, with the level's materials as item-and-count pairs. The key here and
// in BodyStep is Id, while the other records of this header write ID; a reader that minds case has
// to tell them apart.
struct BodyLevel {
  std::int64_t Id = 0;
  std::int64_t Body = 0;
  std::int64_t Level = 0;
  json::Slice<DropMaterial> Materials;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Id", &BodyLevel::Id}, json::Field{"Body", &BodyLevel::Body},
                      json::Field{"Level", &BodyLevel::Level}, json::Field{"Materials", &BodyLevel::Materials}};
  }
};

// One row per slot and step. It carries the step's materials and slots, while the battle numbers
// of the same step are in StepBattleAttr.
struct BodyStep {
  std::int64_t Id = 0;
  std::int64_t Body = 0;
  std::int64_t Step = 0;
  std::int64_t SlotNum = 0;
  // A list beside the single number SlotNum. The record does not tie its length to SlotNum, so a
  // reader should not index one by the other without checking.
  json::Slice<std::int64_t> SlotType;
  json::Slice<DropMaterial> Materials;
  double ComBatEffe = 0;

  static constexpr auto JsonFields() {
    using S = BodyStep;
    return std::tuple{json::Field{"Id", &S::Id},
                      json::Field{"Body", &S::Body},
                      json::Field{"Step", &S::Step},
                      json::Field{"SlotNum", &S::SlotNum},
                      json::Field{"SlotType", &S::SlotType},
                      json::Field{"Materials", &S::Materials},
                      json::Field{"ComBatEffe", &S::ComBatEffe}};
  }
};

// The battle half of a BodyStep, with Body and Step as the pair the two have in common. It
// resembles EquipBattleAttr but has no LevUp values, MaxLevel, RoleRadio or Skill, so code written
// for one record can't simply be pointed at the other.
struct StepBattleAttr {
  std::int64_t ID = 0;
  std::int64_t Body = 0;
  std::int64_t Step = 0;
  // Stands where EquipBattleAttr has Atk, and under its own key; a sum over both records has to
  // read Dps here and Atk there.
  std::int64_t Dps = 0;
  double AtkUp = 0;
  std::int64_t Def = 0;
  double DefUp = 0;
  std::int64_t Hp = 0;
  double HpUp = 0;
  std::int64_t AtkSpeed = 0;
  double AtkSpeedUp = 0;
  std::int64_t Shift = 0;
  double AvdUp = 0;
  double LukUp = 0;
  double CrtUp = 0;
  double AccuUp = 0;
  double BossUp = 0;
  double MonUp = 0;

  static constexpr auto JsonFields() {
    using B = StepBattleAttr;
    return std::tuple{json::Field{"ID", &B::ID},
                      json::Field{"Body", &B::Body},
                      json::Field{"Step", &B::Step},
                      json::Field{"Dps", &B::Dps},
                      json::Field{"AtkUp", &B::AtkUp},
                      json::Field{"Def", &B::Def},
                      json::Field{"DefUp", &B::DefUp},
                      json::Field{"Hp", &B::Hp},
                      json::Field{"HpUp", &B::HpUp},
                      json::Field{"AtkSpeed", &B::AtkSpeed},
                      json::Field{"AtkSpeedUp", &B::AtkSpeedUp},
                      json::Field{"Shift", &B::Shift},
                      json::Field{"AvdUp", &B::AvdUp},
                      json::Field{"LukUp", &B::LukUp},
                      json::Field{"CrtUp", &B::CrtUp},
                      json::Field{"AccuUp", &B::AccuUp},
                      json::Field{"BossUp", &B::BossUp},
                      json::Field{"MonUp", &B::MonUp}};
  }
};

}  // namespace vandrel::model
