// Role records as the game servers load them (and the back end's role list reads Role.json):
// one record per role type, star, level and breach state, its battle attributes, the running
// totals of the level costs, and the skill rows of the design table. Plain data.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::model {

// A row of the design table, whose own column names serve as keys. They differ from the member
// names, so JsonFields is the one place that ties a column to its member: a renamed column is
// followed there and nowhere else.
struct RoleSkill {
  std::int64_t Id = 0;
  std::int64_t Group = 0;
  std::int64_t Type = 0;
  std::int64_t Level = 0;
  std::int64_t UnlockStar = 0;
  // Kept as a number, although its key isall reads like a yes-or-no flag.
  std::int64_t Range = 0;
  // Values that may have fractions, under the key skill_value. Skill in RoleAttr and
  // RoleBattleAttr is a different thing, a list of whole numbers.
  json::Slice<double> Skill;
  // A whole number here and under the key combatEffe, whereas RoleAttr has a double under
  // ComBatEffe.
  std::int64_t ComBatEffe = 0;

  static constexpr auto JsonFields() {
    using S = RoleSkill;
    return std::tuple{json::Field{"skill_id", &S::Id},
                      json::Field{"skill_group", &S::Group},
                      json::Field{"skill_type", &S::Type},
                      json::Field{"skill_level", &S::Level},
                      json::Field{"skill_unlock", &S::UnlockStar},
                      json::Field{"isall", &S::Range},
                      json::Field{"skill_value", &S::Skill},
                      json::Field{"combatEffe", &S::ComBatEffe}};
  }
};

// The layout of Role.json, field by field: the back end reads ID, Name, Role, Star, MaxStar, Level.
struct RoleAttr {
  // Names one state of a role, not the role itself: the same role has a record for each star,
  // level and breach state, and Role tells which of them belong together.
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Role = 0;
  std::int64_t Star = 0;
  std::int64_t MaxStar = 0;
  std::int64_t Level = 0;
  std::int64_t HP = 0;
  std::int64_t Sex = 0;
  std::int64_t NextLevel = 0;
  std::int64_t NextStar = 0;
  json::Slice<std::int64_t> Skill;
  // The three cost lists hold item-and-count objects, unlike the Cost of RoleAddupLevel, whose
  // entries are bare pairs of numbers. They belong to this one state and are not the running
  // totals.
  json::Slice<DropMaterial> Cost;
  json::Slice<DropMaterial> ActiveCost;
  json::Slice<DropMaterial> StarCost;
  double ComBatEffe = 0;
  std::int64_t ElementType = 0;

  static constexpr auto JsonFields() {
    using R = RoleAttr;
    return std::tuple{json::Field{"ID", &R::ID},
                      json::Field{"Name", &R::Name},
                      json::Field{"Role", &R::Role},
                      json::Field{"Star", &R::Star},
                      json::Field{"MaxStar", &R::MaxStar},
                      json::Field{"Level", &R::Level},
                      json::Field{"HP", &R::HP},
                      json::Field{"Sex", &R::Sex},
                      json::Field{"NextLevel", &R::NextLevel},
                      json::Field{"NextStar", &R::NextStar},
                      json::Field{"Skill", &R::Skill},
                      json::Field{"Cost", &R::Cost},
                      json::Field{"ActiveCost", &R::ActiveCost},
                      json::Field{"StarCost", &R::StarCost},
                      json::Field{"ComBatEffe", &R::ComBatEffe},
                      json::Field{"ElementType", &R::ElementType}};
  }
};

// The battle half of a role state, with ID, Role, Sex and Skill as in RoleAttr. Some names differ
// between the two: health is HP there and Hp here, and ElementType there is EleType here, so one
// key does not serve for both files.
struct RoleBattleAttr {
  std::int64_t ID = 0;
  std::int64_t Role = 0;
  std::int64_t Sex = 0;
  std::int64_t Hp = 0;
  std::int64_t Atk = 0;
  double LuckUp = 0;
  double CrtUp = 0;
  double AtkSpeedUp = 0;
  double AvdUp = 0;
  json::Slice<std::int64_t> Skill;
  std::int64_t EleType = 0;
  std::int64_t EleAtk = 0;
  // Each element has a member of its own instead of a list entry, so a further element needs both
  // a new member and a new line in JsonFields; without the line it has no key.
  std::int64_t GoldEleDef = 0;
  std::int64_t WoodEleDef = 0;
  std::int64_t WaterEleDef = 0;
  std::int64_t FireEleDef = 0;
  std::int64_t SoilEleDef = 0;

  static constexpr auto JsonFields() {
    using B = RoleBattleAttr;
    return std::tuple{json::Field{"ID", &B::ID},
                      json::Field{"Role", &B::Role},
                      json::Field{"Sex", &B::Sex},
                      json::Field{"Hp", &B::Hp},
                      json::Field{"Atk", &B::Atk},
                      json::Field{"LuckUp", &B::LuckUp},
                      json::Field{"CrtUp", &B::CrtUp},
                      json::Field{"AtkSpeedUp", &B::AtkSpeedUp},
                      json::Field{"AvdUp", &B::AvdUp},
                      json::Field{"Skill", &B::Skill},
                      json::Field{"EleType", &B::EleType},
                      json::Field{"EleAtk", &B::EleAtk},
                      json::Field{"GoldEleDef", &B::GoldEleDef},
                      json::Field{"WoodEleDef", &B::WoodEleDef},
                      json::Field{"WaterEleDef", &B::WaterEleDef},
                      json::Field{"FireEleDef", &B::FireEleDef},
                      json::Field{"SoilEleDef", &B::SoilEleDef}};
  }
};

// A level cost row with the costs of every row up to it summed per item.
struct RoleAddupLevel {
  // If the first row costs 10 of item 7 and the second costs 20 of item 7 and 5 of item 8, the
  // second row's Cost is [7, 30] and [8, 5]. The cost between two rows is the difference of their
  // totals per item, with an item missing from the earlier row counted as 0.
  std::int64_t Level = 0;
  json::Slice<std::array<std::int64_t, 2>> Cost;  // [item id, total] each
  std::int64_t Breach = 0;

  static constexpr auto JsonFields() {
    using A = RoleAddupLevel;
    return std::tuple{json::Field{"Role_level", &A::Level}, json::Field{"Level_material", &A::Cost},
                      json::Field{"Breach", &A::Breach}};
  }
};

}  // namespace vandrel::model
