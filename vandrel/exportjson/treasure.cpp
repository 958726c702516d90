/*
 * Joins the treasure, star and level cost tables into two server files with one record per
 * treasure level. A star row finds its treasure by Number and is skipped without one; its ID is
 * that of its first record, and further levels count up from there. ExtractTreasure loads the
 * tables, indexes them and collects the records, which ExtractTreasure2 writes out;
 * ExtractBattleAttr then goes over the star rows again for the battle values. Indexes and records
 * point into the loaded rows, so those must stay alive and unmoved until both files are written.
 */
#include "vandrel/exportjson/treasure.hpp"

#include <unordered_map>
#include <vector>

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/exportjson/text_number.hpp"
#include "vandrel/quorvel/morva/model/treasure.hpp"

namespace vandrel::exportjson {

namespace {

// The first row of each key, in file order.
template <class Row, class Key>
std::unordered_map<std::int64_t, const Row*> FirstBy(const json::Slice<Row>& rows, Key key) {
  std::unordered_map<std::int64_t, const Row*> out;
  // try_emplace leaves an existing entry alone, which is what keeps the first row of a repeated
  // key.
  for (const auto& r : rows) out.try_emplace(r.*key, &r);
  return out;
}

using TreasureOf = std::unordered_map<std::int64_t, const MidTreasure*>;
using CostOfLevel = std::unordered_map<std::int64_t, const MidTreasureLevel*>;

// A star-0 row without levels still has its one record, of level 0.
bool LevelZero(const MidTreasureStar& s) { return s.MaxLevel == 0 && s.Star == 0; }

// Builds the records of one star row. With ID 5000 and MaxLevel 3 the ids are 5000, 5001 and 5002
// for levels 1, 2 and 3, and their next level ids are 5001, 5002 and -1.
std::vector<TreasuresAttr> genTreasureLevels(const MidTreasureStar& s, const MidTreasure& t, const CostOfLevel& costs) {
  std::vector<TreasuresAttr> out;
  bool zero = LevelZero(s);
  std::int64_t count = zero ? 1 : s.MaxLevel;
  // A negative MaxLevel, or 0 on a star above 0, gives no records; returning here also keeps a
  // negative count out of the cast below, which would make it huge.
  if (count <= 0) return out;
  out.reserve(static_cast<std::size_t>(count));
  double chance = string2Float(s.StarUpProbability);
  // A probability of -1 marks a row without a next star; the narrow range avoids an exact
  // floating-point comparison.
  bool noNextStar = -1.00001 < chance && chance < -0.99999;
  double combatUp = LenientTextNumber(t.CombatEffeUp);
  for (std::int64_t i = 0; i < count; ++i) {
    TreasuresAttr& r = out.emplace_back();
    r.ID = s.ID + i;
    r.Level = zero ? 0 : i + 1;
    r.MaxLevel = s.MaxLevel;
    r.Number = s.Number;
    r.Name = &s.Name;
    r.Star = s.Star;
    r.Quality = s.Quality;
    r.LuckyValue = &s.LuckyValue;
    r.Skill = &s.Skill;
    r.NextLevelId = r.Level >= s.MaxLevel ? -1 : r.ID + (zero ? 2 : 1);
    r.StarUpProbability = chance;
    // The next star is taken to lie 1000 ids further, so 5001 leads to 6001; a level-0 record adds
    // 1001, so 5000 leads to 6001 too.
    r.NextStarId = noNextStar ? -1 : r.ID + (zero ? 1001 : 1000);
    r.StarCost = &s.StarUpCost;
    // Star 0 alone gets an activation cost, the same list as its star cost.
    if (s.Star == 0) r.ActiveCost = &s.StarUpCost;
    // Level 1 is the base without growth, and level 0 must not count as minus one step. With
    // combatUp 2.5 and bases 100 and 40, level 3 gives 2.5 * 2 + 100 + 40 = 145.
    double steps = zero ? 0 : static_cast<double>(r.Level - 1);
    r.ComBatEffe = combatUp * steps + static_cast<double>(t.CombatEffe) + static_cast<double>(s.CombatEffe);
    r.ElementType = t.ElementType;
    // Costs are looked up by level alone, so all treasures share them; a level without a cost row
    // leaves Cost as it was created.
    if (auto c = costs.find(r.Level); c != costs.end()) r.Cost = &c->second->Cost;
  }
  return out;
}

// The growth is truncated after the multiplication, so fractions add up over the steps: bases 10
// and 20 with up 1.5 give 33 after two steps and 34 after three, where 4.5 becomes 4.
std::int64_t TreasureGrown(std::int64_t starBase, std::int64_t base, double up, std::int64_t steps) {
  return starBase + base + Truncate(up * static_cast<double>(steps));
}

void ExtractBattleAttr(const json::Slice<MidTreasureStar>& stars, const TreasureOf& treasureOf) {
  auto out = json::Map<std::int64_t, model::TreasureBattleAttr>::Empty();
  for (const auto& s : stars) {
    auto found = treasureOf.find(s.Number);
    if (found == treasureOf.end()) continue;
    const MidTreasure& t = *found->second;
    double hpUp = string2Float(t.HpUp), eleUp = string2Float(t.EleAtkUp), goldUp = string2Float(t.GoldEleDefUp),
           woodUp = string2Float(t.WoodEleDefUp), waterUp = string2Float(t.WaterEleDefUp),
           fireUp = string2Float(t.FireEleDefUp), soilUp = string2Float(t.SoilEleDefUp);
    // A row without levels gives no record here, not even the level-0 one that genTreasureLevels
    // makes for star 0.
    if (s.MaxLevel <= 0) continue;
    double elePer = string2Float(s.EleAtkPer), goldPer = string2Float(s.GoldEleDefPer),
           woodPer = string2Float(s.WoodEleDefPer), waterPer = string2Float(s.WaterEleDefPer),
           firePer = string2Float(s.FireEleDefPer), soilPer = string2Float(s.SoilEleDefPer);
    // i serves as both the offset from the first id and the number of growth steps, so level 1
    // holds the plain sum of the star and treasure bases.
    for (std::int64_t i = 0; i < s.MaxLevel; ++i) {
      out.insert_or_assign(s.ID + i,
                           model::TreasureBattleAttr{.ID = s.ID + i,
                                                     .Level = i + 1,
                                                     .MaxLevel = s.MaxLevel,
                                                     .Skill = s.Skill,
                                                     .Hp = TreasureGrown(s.Hp, t.Hp, hpUp, i),
                                                     .HpUp = hpUp,
                                                     .EleType = t.ElementType,
                                                     .EleAtk = TreasureGrown(s.EleAtk, t.EleAtk, eleUp, i),
                                                     .EleAtkPer = elePer,
                                                     .GoldEleDef = TreasureGrown(s.GoldEleDef, t.GoldEleDef, goldUp, i),
                                                     .GoldEleDefPer = goldPer,
                                                     .WoodEleDef = TreasureGrown(s.WoodEleDef, t.WoodEleDef, woodUp, i),
                                                     .WoodEleDefPer = woodPer,
                                                     .WaterEleDef = TreasureGrown(s.WaterEleDef, t.WaterEleDef, waterUp, i),
                                                     .WaterEleDefPer = waterPer,
                                                     .FireEleDef = TreasureGrown(s.FireEleDef, t.FireEleDef, fireUp, i),
                                                     .FireEleDefPer = firePer,
                                                     .SoilEleDef = TreasureGrown(s.SoilEleDef, t.SoilEleDef, soilUp, i),
                                                     .SoilEleDefPer = soilPer});
    }
  }
  log::Infoln("ExtractTreasure");
  WriteServerJson(ServerJsonFile("treasureBattleAttr.json"), out,
                  {.encode_failure = "{0} Encoder failed {1}", .success = "{0} Encoder success", .name_is_path = true});
}

}  // namespace

// Copies what the records point to into the model type. Name, LuckyValue and Skill are
// dereferenced directly and so must be set, as genTreasureLevels does for each record; the costs
// may be unset and go to CostMaterials as pointers.
void ExtractTreasure2(const TreasureRecords& records) {
  auto out = json::Map<std::int64_t, model::TreasuresAttr>::Empty();
  for (const auto& [id, r] : records) {
    out.insert_or_assign(id, model::TreasuresAttr{.ID = r.ID,
                                                  .Number = r.Number,
                                                  .Name = *r.Name,
                                                  .Star = r.Star,
                                                  .Level = r.Level,
                                                  .NextLevelId = r.NextLevelId,
                                                  .Quality = r.Quality,
                                                  .MaxLevel = r.MaxLevel,
                                                  .ElementType = r.ElementType,
                                                  .StarUpProbability = r.StarUpProbability,
                                                  .LuckyValue = *r.LuckyValue,
                                                  .NextStarId = r.NextStarId,
                                                  .Skill = *r.Skill,
                                                  .StarCost = CostMaterials(r.StarCost),
                                                  .Cost = CostMaterials(r.Cost),
                                                  .ActiveCost = CostMaterials(r.ActiveCost),
                                                  .ComBatEffe = r.ComBatEffe});
  }
  WriteServerJson(ServerJsonFile("treasureAttr.json"), out,
                  {.success = "{0} Encoder success", .encode_after_open_failure = false, .name_is_path = true});
}

void ExtractTreasure(const std::string& treasurePath, const std::string& starPath, const std::string& levelPath) {
  json::Slice<MidTreasure> treasures;
  json::Slice<MidTreasureStar> treasureStar;
  json::Slice<MidTreasureLevel> treasureMaterial;
  loadJsonFile(treasurePath, treasures);
  loadJsonFile(starPath, treasureStar);
  loadJsonFile(levelPath, treasureMaterial);
  TreasureOf treasureOf = FirstBy(treasures, &MidTreasure::Number);
  CostOfLevel costOfLevel = FirstBy(treasureMaterial, &MidTreasureLevel::Level);

  TreasureRecords records;
  for (const auto& s : treasureStar) {
    auto t = treasureOf.find(s.Number);
    if (t == treasureOf.end()) continue;
    // Where the id ranges of two star rows overlap, the later row replaces the earlier records;
    // ExtractBattleAttr settles it the same way.
    for (auto& r : genTreasureLevels(s, *t->second, costOfLevel)) records.insert_or_assign(r.ID, r);
  }
  ExtractTreasure2(records);
  ExtractBattleAttr(treasureStar, treasureOf);
}

}  // namespace vandrel::exportjson
