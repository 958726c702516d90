// The weapon and wearable-equipment tables (rows of one shape) as equipment records with their
// next-star links, "wear.json", and the battle attributes of every row, "equipBattleAttr.json".
// A table that cannot be loaded ends the export. Runs on the export's task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/item_pairs.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct EquipInfo {
  std::int64_t Body = 0;
  std::int64_t Model = 0;
  std::int64_t Id = 0;
  std::string Name;
  std::string Description;
  std::int64_t Star = 0;
  std::int64_t MaxLevel = 0;
  std::int64_t Price = 0;
  json::Slice<std::int64_t> Skill;
  std::int64_t ComBatEffe = 0;
  std::string CombatEffeUp;
  ItemPairs DecomposeMaterials;
  std::int64_t Atk = 0;
  std::string AtkLevUp;
  std::string AtkUp;
  std::int64_t Def = 0;
  std::string DefLevUp;
  std::string DefUp;
  std::int64_t Hp = 0;
  std::string HpLevUp;
  std::string HpUp;
  std::int64_t AtkSpeed = 0;
  std::string AtkSpeedUp;
  std::string AvdUp;
  std::string LukUp;
  std::string CrtUp;
  std::string AccuUp;
  std::int64_t Shift = 0;
  std::string RoleRadio;
  std::string BossUp;
  std::string MonUp;

  static constexpr auto JsonFields() {
    using E = EquipInfo;
    return std::tuple{json::Field{"bodyId", &E::Body},
                      json::Field{"id", &E::Model},
                      json::Field{"level_id", &E::Id},
                      json::Field{"name", &E::Name},
                      json::Field{"description", &E::Description},
                      json::Field{"star", &E::Star},
                      json::Field{"equiplev", &E::MaxLevel},
                      json::Field{"price", &E::Price},
                      json::Field{"skill", &E::Skill},
                      json::Field{"combatEffe", &E::ComBatEffe},
                      json::Field{"combatEffe_up", &E::CombatEffeUp},
                      json::Field{"deco_material", &E::DecomposeMaterials},
                      json::Field{"atk", &E::Atk},
                      json::Field{"atk_Levup", &E::AtkLevUp},
                      json::Field{"Atk_UP", &E::AtkUp},
                      json::Field{"def", &E::Def},
                      json::Field{"def_Levup", &E::DefLevUp},
                      json::Field{"Def_UP", &E::DefUp},
                      json::Field{"blood", &E::Hp},
                      json::Field{"blood_Levup", &E::HpLevUp},
                      json::Field{"Blood_UP", &E::HpUp},
                      json::Field{"aspd", &E::AtkSpeed},
                      json::Field{"Spd_UP", &E::AtkSpeedUp},
                      json::Field{"Avd_UP", &E::AvdUp},
                      json::Field{"Luk_UP", &E::LukUp},
                      json::Field{"Crt_UP", &E::CrtUp},
                      json::Field{"Accu_UP", &E::AccuUp},
                      json::Field{"shift", &E::Shift},
                      json::Field{"role_ratio", &E::RoleRadio},
                      json::Field{"Boss_UP", &E::BossUp},
                      json::Field{"Mon_UP", &E::MonUp}};
  }
};

// The rows of a table these records cannot do without: its loading error is a fault.
template <class Row>
json::Slice<Row> LoadEquipTable(const std::string& path) {
  json::Slice<Row> rows;
  if (auto err = loadFile(path, rows)) throw Fault(*err);
  return rows;
}

// The bonus columns that equipment rows and slot step rows share, read with string2Float.
template <class Row, class Battle>
void ReadBonuses(const Row& r, Battle& b) {
  b.AtkUp = string2Float(r.AtkUp);
  b.DefUp = string2Float(r.DefUp);
  b.HpUp = string2Float(r.HpUp);
  b.AtkSpeedUp = string2Float(r.AtkSpeedUp);
  b.AvdUp = string2Float(r.AvdUp);
  b.LukUp = string2Float(r.LukUp);
  b.CrtUp = string2Float(r.CrtUp);
  b.AccuUp = string2Float(r.AccuUp);
  b.BossUp = string2Float(r.BossUp);
  b.MonUp = string2Float(r.MonUp);
}

// equipBattleAttr.json from the rows in the order given (weapons first, then wear).
void ExtractEquipBattleAttr(const json::Slice<EquipInfo>& rows);

// Writes "wear.json" and "equipBattleAttr.json".
void ExtractEquipmentV2(const std::string& weaponPath, const std::string& wearPath);

}  // namespace vandrel::exportjson
