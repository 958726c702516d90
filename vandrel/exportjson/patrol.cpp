/*
 * Reshapes each patrol row, which has one id and value column pair per resource, into a rank
 * record with a list of resource speeds. The records are keyed by rank and written as one server
 * file.
 */
#include "vandrel/exportjson/patrol.hpp"

#include <memory>

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/quorvel/morva/model/patrol.hpp"

namespace vandrel::exportjson {

void ExportPatrol(const std::string& path) {
  json::Slice<MidPatrol> rows;
  ReadTable(path, rows);
  auto ranks = json::Map<std::int64_t, model::RankResSpeed>::Empty();
  for (const auto& r : rows) {
    model::RankResSpeed rank{r.Level, {}, r.Duration, 0};
    // every resource always, in this order; speeds per 1000 but for gold and diamonds
    const model::ResSpeed speeds[] = {
        {r.GoldId, model::kPatrolGold, r.GoldVal, 1},
        {r.ExpId, model::kPatrolRoleExp, r.ExpVal, 1000},
        {r.DiamondId, model::kPatrolDiamond, r.DiamondVal, 1},
        {r.MaterialId, model::kPatrolMaterial, r.MaterialVal, 1000},
        {r.EquipId, model::kPatrolEquipment, r.EquipVal, 1000},
        {r.ErgyStoneId, model::kPatrolEnergyStone, r.ErgyStoneVal, 1000},
    };
    for (const auto& s : speeds) rank.ResItems.push_back(std::make_shared<model::ResSpeed>(s));
    ranks.insert_or_assign(r.Level, std::move(rank));
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), ranks);
}

}  // namespace vandrel::exportjson
