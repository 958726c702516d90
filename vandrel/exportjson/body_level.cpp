/*
 * Loads the two slot tables, keys their rows by id and writes three server files. The step rows
 * serve twice, first for the steps' own file and then for the battle attributes, so the second
 * table is loaded once. When an id repeats within a table, the later row replaces the earlier one.
 */
#include "vandrel/exportjson/body_level.hpp"

#include "vandrel/exportjson/equipment.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/quorvel/morva/model/equipment.hpp"

namespace vandrel::exportjson {

void extractStepUpBattleAttr(const json::Slice<StepMaterials>& rows) {
  auto out = json::Map<std::int64_t, model::StepBattleAttr>::Empty();
  for (const auto& r : rows) {
    model::StepBattleAttr b{
        .ID = r.Id, .Dps = r.Dps, .Def = r.Def, .Hp = r.Hp, .AtkSpeed = r.AtkSpeed, .Shift = r.Shift};
    // The row's numeric cells are already in the record here; the row is passed whole because the
    // bonus cells are text.
    ReadBonuses(r, b);
    out.insert_or_assign(b.ID, std::move(b));
  }
  WriteServerJson(ServerJsonFile("stepBattleAttr.json"), out);
}

void ExtractBodyLeveUp(const std::string& materialPath, const std::string& stepPath) {
  auto levels = LoadEquipTable<EquipMaterials>(materialPath);
  auto levelOut = json::Map<std::int64_t, model::BodyLevel>::Empty();
  for (const auto& r : levels)
    levelOut.insert_or_assign(r.Id,
                              {.Id = r.Id, .Body = r.Body, .Level = r.Level, .Materials = PairMaterials(r.Materials)});
  // Written before the step table is loaded, so a failure there comes after the level costs are
  // done.
  WriteServerJson(ServerJsonFile(fs::Base(materialPath)), levelOut);

  auto steps = LoadEquipTable<StepMaterials>(stepPath);
  auto stepOut = json::Map<std::int64_t, model::BodyStep>::Empty();
  for (const auto& r : steps)
    stepOut.insert_or_assign(r.Id, {.Id = r.Id,
                                    .Body = r.Body,
                                    .Step = r.Step,
                                    .SlotNum = r.InlayNum,
                                    .SlotType = r.GemType,
                                    .Materials = PairMaterials(r.Materials),
                                    .ComBatEffe = static_cast<double>(r.ComBatEffe)});
  WriteServerJson(ServerJsonFile(fs::Base(stepPath)), stepOut);
  extractStepUpBattleAttr(steps);
}

}  // namespace vandrel::exportjson
