// The treasure tables (one row per treasure kind, one per kind and star, and the level costs
// shared by all treasures) expanded into one record per star row and level: "treasureAttr.json"
// with costs and links, "treasureBattleAttr.json" with the battle attributes. Runs on the
// export's task.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "vandrel/exportjson/item_pairs.hpp"
#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

// A table row as read, before any joining. Most values come in pairs, an integer and a text member
// ending in Up, for instance Hp and HpUp; the text half has to be parsed before it can take part
// in arithmetic. ElementType is a lone integer without such a partner.
struct MidTreasure {
  std::int64_t Number = 0;
  std::int64_t Quality = 0;
  std::string Name;
  std::int64_t CombatEffe = 0;
  std::string CombatEffeUp;
  std::int64_t Hp = 0;
  std::string HpUp;
  std::int64_t ElementType = 0;
  std::int64_t EleAtk = 0;
  std::string EleAtkUp;
  std::int64_t GoldEleDef = 0;
  std::string GoldEleDefUp;
  std::int64_t WoodEleDef = 0;
  std::string WoodEleDefUp;
  std::int64_t WaterEleDef = 0;
  std::string WaterEleDefUp;
  std::int64_t FireEleDef = 0;
  std::string FireEleDefUp;
  std::int64_t SoilEleDef = 0;
  std::string SoilEleDefUp;
  std::string NowEntries;
  std::string NextEntries;

  static constexpr auto JsonFields() {
    using T = MidTreasure;
    // The keys are the table's own column names and often differ from the members: "blood" fills
    // Hp, "elementDamage" fills EleAtk, "goldReduction" fills GoldEleDef. Members can be renamed
    // freely, but a changed key string cuts the link to its column.
    return std::tuple{json::Field{"number", &T::Number},
                      json::Field{"quality", &T::Quality},
                      json::Field{"name", &T::Name},
                      json::Field{"combatEffe", &T::CombatEffe},
                      json::Field{"combatEffe_up", &T::CombatEffeUp},
                      json::Field{"blood", &T::Hp},
                      json::Field{"blood_Levup", &T::HpUp},
                      json::Field{"elementType", &T::ElementType},
                      json::Field{"elementDamage", &T::EleAtk},
                      json::Field{"elementDamage_Levup", &T::EleAtkUp},
                      json::Field{"goldReduction", &T::GoldEleDef},
                      json::Field{"goldReduction_Levup", &T::GoldEleDefUp},
                      json::Field{"woodReduction", &T::WoodEleDef},
                      json::Field{"woodReduction_Levup", &T::WoodEleDefUp},
                      json::Field{"waterReduction", &T::WaterEleDef},
                      json::Field{"waterReduction_Levup", &T::WaterEleDefUp},
                      json::Field{"fireReduction", &T::FireEleDef},
                      json::Field{"fireReduction_Levup", &T::FireEleDefUp},
                      json::Field{"soilReduction", &T::SoilEleDef},
                      json::Field{"soilReduction_Levup", &T::SoilEleDefUp},
                      json::Field{"Now_Entries", &T::NowEntries},
                      json::Field{"Next_Entries", &T::NextEntries}};
  }
};

// Number appears here as in MidTreasure, next to the row's own ID and its Star. The element values
// carry a text partner ending in Per here, where MidTreasure has one ending in Up.
struct MidTreasureStar {
  std::int64_t ID = 0;
  std::int64_t Number = 0;
  std::int64_t Quality = 0;
  std::int64_t Star = 0;
  std::string Name;
  std::int64_t MaxLevel = 0;
  CostPairs StarUpCost;
  // Text here but a double in TreasuresAttr, so it has to be converted on the way from the row to
  // the record.
  std::string StarUpProbability;
  json::Slice<std::int64_t> LuckyValue;
  json::Slice<std::int64_t> Skill;
  json::Slice<std::int64_t> NextSkill;
  std::int64_t CombatEffe = 0;
  std::int64_t Hp = 0;
  std::int64_t EleAtk = 0;
  std::string EleAtkPer;
  std::int64_t GoldEleDef = 0;
  std::string GoldEleDefPer;
  std::int64_t WoodEleDef = 0;
  std::string WoodEleDefPer;
  std::int64_t WaterEleDef = 0;
  std::string WaterEleDefPer;
  std::int64_t FireEleDef = 0;
  std::string FireEleDefPer;
  std::int64_t SoilEleDef = 0;
  std::string SoilEleDefPer;
  std::string NowEntries;
  std::string NextEntries;

  static constexpr auto JsonFields() {
    using S = MidTreasureStar;
    // These keys are not those of MidTreasure even where the members share a name: GoldEleDef is
    // read from "goldEleDef" here and from "goldReduction" there. A field list copied from one
    // struct to the other would miss its columns. MaxLevel comes from "levelLimit".
    return std::tuple{json::Field{"id", &S::ID},
                      json::Field{"number", &S::Number},
                      json::Field{"quality", &S::Quality},
                      json::Field{"star", &S::Star},
                      json::Field{"name", &S::Name},
                      json::Field{"levelLimit", &S::MaxLevel},
                      json::Field{"starUpCost", &S::StarUpCost},
                      json::Field{"starUpProbability", &S::StarUpProbability},
                      json::Field{"luckyValue", &S::LuckyValue},
                      json::Field{"skill", &S::Skill},
                      json::Field{"nextSkill", &S::NextSkill},
                      json::Field{"combatEffe", &S::CombatEffe},
                      json::Field{"blood", &S::Hp},
                      json::Field{"elementDamage", &S::EleAtk},
                      json::Field{"elementDamagePer", &S::EleAtkPer},
                      json::Field{"goldEleDef", &S::GoldEleDef},
                      json::Field{"goldEleDefPer", &S::GoldEleDefPer},
                      json::Field{"woodEleDef", &S::WoodEleDef},
                      json::Field{"woodEleDefPer", &S::WoodEleDefPer},
                      json::Field{"waterEleDef", &S::WaterEleDef},
                      json::Field{"waterEleDefPer", &S::WaterEleDefPer},
                      json::Field{"fireEleDef", &S::FireEleDef},
                      json::Field{"fireEleDefPer", &S::FireEleDefPer},
                      json::Field{"soilEleDef", &S::SoilEleDef},
                      json::Field{"soilEleDefPer", &S::SoilEleDefPer},
                      json::Field{"Now_Entries", &S::NowEntries},
                      json::Field{"Next_Entries", &S::NextEntries}};
  }
};

// The row names neither a treasure nor a star, so Level is the only thing a cost can be looked up
// by.
struct MidTreasureLevel {
  std::int64_t Level = 0;
  CostPairs Cost;

  static constexpr auto JsonFields() {
    // The cost column is called "levelMaterial", not "cost".
    return std::tuple{json::Field{"level", &MidTreasureLevel::Level},
                      json::Field{"levelMaterial", &MidTreasureLevel::Cost}};
  }
};

// One level record while the tables are joined; its lists point into the loaded tables.
struct TreasuresAttr {
  std::int64_t ID = 0;
  std::int64_t Number = 0;
  // Borrowed, like the other pointers below: the record owns none of them and copying it copies
  // only the addresses. The tables must therefore stay loaded, with their rows not moved, until
  // the last use of the records, which includes the call of ExtractTreasure2. Each pointer is null
  // until the join sets it.
  const std::string* Name = nullptr;
  std::int64_t Star = 0;
  std::int64_t Level = 0;
  // Link to another record by number rather than by pointer, so it can be written out as it
  // stands; it stays 0 unless the join sets it. NextStarId works the same way.
  std::int64_t NextLevelId = 0;
  std::int64_t MaxLevel = 0;
  std::int64_t ElementType = 0;
  std::int64_t Quality = 0;
  // The number parsed from the star row's text column.
  double StarUpProbability = 0;
  // Level records expanded from one star row can share that row's list, with no copy for each
  // level.
  const json::Slice<std::int64_t>* LuckyValue = nullptr;
  std::int64_t NextStarId = 0;
  const json::Slice<std::int64_t>* Skill = nullptr;
  // Three separate cost lists, each with its own pointer, so one can be set while the others are
  // still null. Check the one in question before following it.
  const CostPairs* Cost = nullptr;
  const CostPairs* StarCost = nullptr;
  const CostPairs* ActiveCost = nullptr;
  // A double, although both tables hold CombatEffe as an integer, so a fractional result is not
  // cut off when it is stored here.
  double ComBatEffe = 0;
};

using TreasureRecords = std::map<std::int64_t, TreasuresAttr>;

// Writes "treasureAttr.json"; a cost pair shorter than two numbers is a fault.
void ExtractTreasure2(const TreasureRecords& records);

// Writes "treasureAttr.json" and "treasureBattleAttr.json".
void ExtractTreasure(const std::string& treasurePath, const std::string& starPath, const std::string& levelPath);

}  // namespace vandrel::exportjson
