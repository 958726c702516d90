/*
 * Merges two tables into one list of patrol buffs. ExportPatrolBuff walks the main table and
 * either builds a buff from the row itself or inserts the matching records that LoadZoneBuff made
 * from the zone table. AddGains is shared by both paths, so they list resources in the same order.
 */
#include "vandrel/exportjson/patrol_buff.hpp"

#include "vandrel/exportjson/frame.hpp"

namespace vandrel::exportjson {

namespace {

// Buff types of the patrol table: 3 and 4 stand for the zone buffs of mode 0 and of mode 1.
constexpr std::int64_t kZoneBuffsOfMode0 = 3;
constexpr std::int64_t kZoneBuffsOfMode1 = 4;

// A zero gain is left out of the list, while a negative one is kept.
void AddItem(model::PartrolBuff& b, std::int64_t res, std::int64_t value) {
  if (value != 0) b.Items.push_back(std::make_shared<model::PartrolBuffItem>(model::PartrolBuffItem{res, value}));
}

void AddGains(model::PartrolBuff& b, const MidPatrolProfit& r) {
  AddItem(b, model::kPatrolGold, r.GoldVal);
  AddItem(b, model::kPatrolRoleExp, r.ExpVal);
  AddItem(b, model::kPatrolDiamond, r.DiamondVal);
  AddItem(b, model::kPatrolMaterial, r.MaterialVal);
  AddItem(b, model::kPatrolEquipment, r.EquipVal);
}

}  // namespace

PatrolBuffs LoadZoneBuff(const std::string& path) {
  json::Slice<MidPatrolProfit> rows;
  ReadTable(path, rows);
  PatrolBuffs zones;
  for (const auto& r : rows) {
    // Type stays 0 until add_zones sets it. The two ids must keep this order, since add_zones
    // reads the mode from the second.
    auto b = std::make_shared<model::PartrolBuff>(model::PartrolBuff{0, {r.ReferId, r.Difficulty}, {}});
    AddGains(*b, r);
    zones.push_back(std::move(b));
  }
  return zones;
}

void ExportPatrolBuff(const std::string& path, const std::string& zonePath) {
  json::Slice<MidPatrolProfit> rows;
  ReadTable(path, rows);
  PatrolBuffs zones = LoadZoneBuff(zonePath);
  PatrolBuffs buffs;
  // Appends the zone records of one mode in file order, sharing them instead of copying. Each
  // record has a single mode, so it is only ever given one type. A second row of the same type
  // would list the same records again.
  auto add_zones = [&](std::int64_t mode, std::int64_t type) {
    for (const auto& z : zones) {
      if (z->ReferIds[1] != mode) continue;
      z->Type = type;
      buffs.push_back(z);
    }
  };
  for (const auto& r : rows) {
    switch (r.BuffType) {
      case 5:
      case 6:
      case 7: {
        auto b = std::make_shared<model::PartrolBuff>(model::PartrolBuff{r.BuffType, {r.ReferId}, {}});
        AddGains(*b, r);
        AddItem(*b, model::kPatrolTime, r.TimeVal);
        buffs.push_back(std::move(b));
        break;
      }
      // Such a row only marks where the zone buffs go; its own gains are not used. Zone records
      // whose mode is neither 0 nor 1 are never inserted.
      case kZoneBuffsOfMode0:
        add_zones(0, kZoneBuffsOfMode0);
        break;
      case kZoneBuffsOfMode1:
        add_zones(1, kZoneBuffsOfMode1);
        break;
      default:
        break;
    }
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), buffs);
}

}  // namespace vandrel::exportjson
