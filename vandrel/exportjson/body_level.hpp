// The equipment slot (body) tables: the slot level costs "equipment_materials.json", the slot
// steps "EquipmentPositionUpgrade.json" and the steps' battle attributes "stepBattleAttr.json".
// A table that cannot be loaded ends the export. Runs on the export's task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/exportjson/item_pairs.hpp"
#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

// One row of the slot level costs. ExtractBodyLeveUp copies it member by member into the server
// record, so a new column needs a member, an entry in JsonFields and a place in that copy.
struct EquipMaterials {
  std::int64_t Id = 0;
  std::int64_t Body = 0;
  std::int64_t Level = 0;
  // Passes through PairMaterials on its way to the server record.
  ItemPairs Materials;

  static constexpr auto JsonFields() {
    using M = EquipMaterials;
    return std::tuple{json::Field{"id", &M::Id}, json::Field{"bodyId", &M::Body}, json::Field{"level", &M::Level},
                      json::Field{"material", &M::Materials}};
  }
};

// One row of the slot steps, feeding two outputs that are both keyed by Id: the step file takes
// the body, step, gem slots, materials and ComBatEffe, the battle attributes take the fighting
// numbers.
struct StepMaterials {
  std::int64_t Id = 0;
  std::int64_t Body = 0;
  std::int64_t Step = 0;
  ItemPairs Materials;
  // Becomes SlotNum in the server record, as GemType becomes SlotType.
  std::int64_t InlayNum = 0;
  json::Slice<std::int64_t> GemType;
  // An integer in the table but converted to double for the step record.
  std::int64_t ComBatEffe = 0;
  std::int64_t Dps = 0;
  // The members ending in Up are strings, unlike the plain numbers beside them, so they cannot be
  // copied straight into numeric fields.
  std::string AtkUp;
  std::int64_t Def = 0;
  std::string DefUp;
  std::int64_t Hp = 0;
  std::string HpUp;
  std::int64_t AtkSpeed = 0;
  std::string AtkSpeedUp;
  std::string AvdUp;
  std::string LukUp;
  std::string CrtUp;
  std::string AccuUp;
  std::int64_t Shift = 0;
  std::string BossUp;
  std::string MonUp;

  static constexpr auto JsonFields() {
    using S = StepMaterials;
    // Several columns are named differently from their members: "star" fills Step, "cost"
    // Materials, "blood" Hp and "aspd" AtkSpeed. Renaming a member leaves the column name
    // untouched.
    return std::tuple{json::Field{"id", &S::Id},
                      json::Field{"bodyId", &S::Body},
                      json::Field{"star", &S::Step},
                      json::Field{"cost", &S::Materials},
                      json::Field{"inlayNum", &S::InlayNum},
                      json::Field{"gemstoneType", &S::GemType},
                      json::Field{"combatEffe", &S::ComBatEffe},
                      json::Field{"dps", &S::Dps},
                      json::Field{"Atk_UP", &S::AtkUp},
                      json::Field{"def", &S::Def},
                      json::Field{"Def_UP", &S::DefUp},
                      json::Field{"blood", &S::Hp},
                      json::Field{"Blood_UP", &S::HpUp},
                      json::Field{"aspd", &S::AtkSpeed},
                      json::Field{"Spd_UP", &S::AtkSpeedUp},
                      json::Field{"Avd_UP", &S::AvdUp},
                      json::Field{"Luk_UP", &S::LukUp},
                      json::Field{"Crt_UP", &S::CrtUp},
                      json::Field{"Accu_UP", &S::AccuUp},
                      json::Field{"shift", &S::Shift},
                      json::Field{"Boss_UP", &S::BossUp},
                      json::Field{"Mon_UP", &S::MonUp}};
  }
};

// stepBattleAttr.json from the step rows; every record's Body and Step are 0.
void extractStepUpBattleAttr(const json::Slice<StepMaterials>& rows);

// Writes "equipment_materials.json", "EquipmentPositionUpgrade.json" and "stepBattleAttr.json".
void ExtractBodyLeveUp(const std::string& materialPath, const std::string& stepPath);

}  // namespace vandrel::exportjson
