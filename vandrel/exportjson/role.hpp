// The role tables (one base row per role type and star, the level costs, the breach costs and
// the skills) expanded into one record per role type, star, level and breach state, linked to
// the next level and the next star: "Role.json", also read by the back end, and the battle
// attributes "roleBattleAttr.json". Runs on the export's task.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "vandrel/exportjson/item_pairs.hpp"
#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/role.hpp"

namespace vandrel::exportjson {

struct MidRoleBase {
  std::int64_t Role = 0;
  std::string Name;
  std::int64_t Sex = 0;
  std::int64_t Star = 0;
  std::int64_t MaxStar = 0;
  std::int64_t MaxLevel = 0;
  json::Slice<std::int64_t> Skill;
  json::Slice<std::int64_t> SkillUnlock;
  json::Slice<std::int64_t> UnlockCost;
  CostPairs StarCost;
  std::int64_t BaseHp = 0;
  std::string LevelHp;
  std::int64_t Atk = 0;
  std::string AtkUp;
  std::string AtkLuckRate;
  std::string AtkCrtUp;
  std::string AtkSpeedUp;
  std::string AvdRate;
  std::int64_t ComBatEffe = 0;
  std::string CombatEffeUp;
  std::int64_t ElementType = 0;
  std::int64_t ElementDamage = 0;
  std::string ElementDamageUp;
  std::int64_t GoldReduction = 0;
  std::string GoldReductionUp;
  std::int64_t WoodReduction = 0;
  std::string WoodReductionUp;
  std::int64_t WaterReduction = 0;
  std::string WaterReductionUp;
  std::int64_t FireReduction = 0;
  std::string FireReductionUp;
  std::int64_t SoilReduction = 0;
  std::string SoilReductionUp;

  static constexpr auto JsonFields() {
    using B = MidRoleBase;
    return std::tuple{json::Field{"Role_type", &B::Role},
                      json::Field{"Role_name", &B::Name},
                      json::Field{"Role_gender", &B::Sex},
                      json::Field{"Role_evolution", &B::Star},
                      json::Field{"Role_star", &B::MaxStar},
                      json::Field{"Role_max_level", &B::MaxLevel},
                      json::Field{"Role_skill", &B::Skill},
                      json::Field{"skill_unlock_level", &B::SkillUnlock},
                      json::Field{"unlock_cost", &B::UnlockCost},
                      json::Field{"StarUP_material", &B::StarCost},
                      json::Field{"Role_hp", &B::BaseHp},
                      json::Field{"Role_hp_up", &B::LevelHp},
                      json::Field{"Role_atk", &B::Atk},
                      json::Field{"Role_atk_up", &B::AtkUp},
                      json::Field{"Role_luk", &B::AtkLuckRate},
                      json::Field{"Role_crt", &B::AtkCrtUp},
                      json::Field{"Role_aspd", &B::AtkSpeedUp},
                      json::Field{"Role_avd", &B::AvdRate},
                      json::Field{"combatEffe", &B::ComBatEffe},
                      json::Field{"combatEffe_up", &B::CombatEffeUp},
                      json::Field{"elementType", &B::ElementType},
                      json::Field{"elementDamage", &B::ElementDamage},
                      json::Field{"elementDamage_Levup", &B::ElementDamageUp},
                      json::Field{"goldEleDef", &B::GoldReduction},
                      json::Field{"goldEleDef_Levup", &B::GoldReductionUp},
                      json::Field{"woodEleDef", &B::WoodReduction},
                      json::Field{"woodEleDef_Levup", &B::WoodReductionUp},
                      json::Field{"waterEleDef", &B::WaterReduction},
                      json::Field{"waterEleDef_Levup", &B::WaterReductionUp},
                      json::Field{"fireEleDef", &B::FireReduction},
                      json::Field{"fireEleDef_Levup", &B::FireReductionUp},
                      json::Field{"soilEleDef", &B::SoilReduction},
                      json::Field{"soilEleDef_Levup", &B::SoilReductionUp}};
  }
};

struct MidRoleLevel {
  std::int64_t Level = 0;
  CostPairs Cost;
  std::int64_t Breach = 0;

  static constexpr auto JsonFields() {
    using L = MidRoleLevel;
    return std::tuple{json::Field{"Role_level", &L::Level}, json::Field{"Level_material", &L::Cost},
                      json::Field{"Breach", &L::Breach}};
  }
};

struct MidRoleBreach {
  std::int64_t Role = 0;
  std::int64_t Level = 0;
  CostPairs Cost;
  std::int64_t Breach = 0;

  static constexpr auto JsonFields() {
    using B = MidRoleBreach;
    return std::tuple{json::Field{"Role_type", &B::Role}, json::Field{"Role_level", &B::Level},
                      json::Field{"Breach_material", &B::Cost}, json::Field{"Breach", &B::Breach}};
  }
};

// One generated role record while the tables are joined; its cost lists point into the loaded
// tables, which outlive it.
struct MidRoleAttr {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Role = 0;
  std::int64_t Sex = 0;
  std::int64_t Star = 0;
  std::int64_t MaxStar = 0;
  std::int64_t Level = 0;
  std::int64_t HP = 0;
  std::int64_t NextLevel = 0;
  std::int64_t NextStar = 0;
  json::Slice<std::int64_t> Skill;  // skill groups until ModifySkill maps them to skill ids
  const CostPairs* Cost = nullptr;
  const CostPairs* StarCost = nullptr;
  const json::Slice<std::int64_t>* UnlockCost = nullptr;
  std::int64_t Breach = 0;
  double ComBatEffe = 0;
  std::int64_t ElementType = 0;
};

using RoleRecords = std::map<std::int64_t, MidRoleAttr>;

// Role x 100000000 + Star x 10000 + Level x 10 + Breach.
std::int64_t RoleId(std::int64_t role, std::int64_t star, std::int64_t level, std::int64_t breach);

// The breach rows of each role type, in file order.
using BreachRows = std::unordered_map<std::int64_t, std::vector<const MidRoleBreach*>>;

std::vector<MidRoleAttr> genRoleLevels(const MidRoleBase& base);
// Each breach row of the list's role type becomes a record right after the first record of its
// level; a row whose level has no record is dropped.
std::vector<MidRoleAttr> addBreachs(std::vector<MidRoleAttr> levels, const BreachRows& breaches);
void ModifySkill(RoleRecords& roles, const json::Slice<model::RoleSkill>& skills);
// Logs the record when its id, level or role is 0, and again when above level 1 it has no cost.
void CheckItemValid(const model::RoleAttr& r);
void ExtractRole2(const RoleRecords& roles, const std::string& path);
void ExtractRoleAttr(const RoleRecords& roles, const std::vector<const MidRoleBase*>& bases);

// Writes "Role.json" and "roleBattleAttr.json". A row whose role type, star, level or breach
// would not fit its digits of the packed id is logged and skipped.
void ExtractRole(const std::string& rolePath, const std::string& levelPath, const std::string& breachPath,
                 const std::string& skillPath);

}  // namespace vandrel::exportjson
