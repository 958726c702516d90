/*
 * Joins the weapon and wear rows into one list and derives two server files from it.
 * ExtractEquipmentV2 builds the records by id, links each to its next star in a second pass,
 * writes them, then hands the full row list to ExtractEquipBattleAttr. The weapon rows have to
 * come first, because their count is what tells them from wear rows.
 */
#include "vandrel/exportjson/equipment.hpp"

#include <map>
#include <tuple>

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/exportjson/text_number.hpp"
#include "vandrel/quorvel/morva/model/equipment.hpp"

namespace vandrel::exportjson {

namespace {

// NextStar stays 0 here, since the link can only be found once the records of both tables exist.
model::EquipmentAttr Record(const EquipInfo& r) {
  return {.ID = r.Id,
          .Name = r.Name,
          .Star = r.Star,
          .MaxLevel = r.MaxLevel,
          .Model = r.Model,
          .Body = r.Body,
          .NextStar = 0,
          .Price = r.Price,
          .Extract = PairMaterials(r.DecomposeMaterials),
          .ComBatEffe = static_cast<double>(r.ComBatEffe),
          .CombatEffeUp = LenientTextNumber(r.CombatEffeUp),
          .Skill = r.Skill};
}

}  // namespace

void ExtractEquipBattleAttr(const json::Slice<EquipInfo>& rows) {
  auto out = json::Map<std::int64_t, model::EquipBattleAttr>::Empty();
  for (const auto& r : rows) {
    model::EquipBattleAttr b{.ID = r.Id,
                             .MaxLevel = r.MaxLevel,
                             .Atk = r.Atk,
                             .Def = r.Def,
                             .Hp = r.Hp,
                             .AtkSpeed = r.AtkSpeed,
                             .Shift = r.Shift,
                             .Skill = r.Skill};
    b.AtkLevUp = string2Float(r.AtkLevUp);
    b.DefLevUp = string2Float(r.DefLevUp);
    b.HpLevUp = string2Float(r.HpLevUp);
    ReadBonuses(r, b);
    // An empty ratio keeps the field's default, while a text that does not parse drops the whole
    // row from the battle attributes.
    if (!r.RoleRadio.empty()) {
      auto ratio = ParseTextNumber(r.RoleRadio);
      if (!ratio) {
        log::Warnf("ParseFloat error. {}  {}", r.Id, r.RoleRadio);
        continue;
      }
      b.RoleRadio = *ratio;
    }
    out.insert_or_assign(b.ID, std::move(b));
  }
  WriteServerJson(ServerJsonFile("equipBattleAttr.json"), out);
}

void ExtractEquipmentV2(const std::string& weaponPath, const std::string& wearPath) {
  json::Slice<EquipInfo> rows = LoadEquipTable<EquipInfo>(weaponPath);
  // Taken before the wear rows are appended: indexes below this count are weapons.
  std::size_t weapons = rows.size();
  for (auto& r : LoadEquipTable<EquipInfo>(wearPath)) rows.push_back(std::move(r));

  auto records = json::Map<std::int64_t, model::EquipmentAttr>::Empty();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The skipped row stays in rows, so it still gets battle attributes.
    if (i < weapons && rows[i].Model == 0) continue;  // a weapon row without a model is no equipment
    // The key is the level_id column, not the id column, which is Model; a later row with the same
    // key replaces the earlier one.
    records.insert_or_assign(rows[i].Id, Record(rows[i]));
  }
  // of several records of one body, model and star the lowest positive id is the next star
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::int64_t> idOf;
  // try_emplace keeps the first id met for a key, so the lowest wins as long as records is walked
  // in ascending id order.
  for (const auto& [id, e] : records)
    if (id > 0) idOf.try_emplace({e.Body, e.Model, e.Star}, id);
  for (auto& [id, e] : records) {
    // A record of body 1, model 5, star 2 looks up {1, 5, 3}; without a match NextStar stays 0,
    // which marks the top star.
    auto next = idOf.find({e.Body, e.Model, e.Star + 1});
    if (next != idOf.end()) e.NextStar = next->second;
  }
  WriteServerJson(ServerJsonFile(fs::Base(wearPath)), records);
  ExtractEquipBattleAttr(rows);
}

}  // namespace vandrel::exportjson
