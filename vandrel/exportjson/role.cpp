/*
 * Joins the role tables into one map of records keyed by packed id and writes two files from it.
 * Each base row is grown into a list of levels, which takes its level costs, then its breach
 * records, and is then stored under its ids. Linking and skill mapping run over the finished map,
 * because they look up records or rewrite fields that both writers read. The records and the
 * battle step hold pointers into the loaded tables, so those tables must stay unchanged until the
 * last writer is done.
 */
#include "vandrel/exportjson/role.hpp"

#include <algorithm>
#include <expected>
#include <utility>

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/exportjson/text_number.hpp"
#include "vandrel/platform/textform/textform.hpp"

namespace vandrel::exportjson {

namespace {

// The digits the packed id leaves each part; outside them two rows would share ids.
constexpr std::int64_t kMaxStar = 9999;
// Level 1000 would add 10000 to the id, the same as one more star.
constexpr std::int64_t kMaxLevel = 999;
// Breach 10 would give the same id as breach 0 of the next level.
constexpr std::int64_t kMaxBreach = 9;
// Role types whose ids still fit 64 bits.
constexpr std::int64_t kMaxRoleType = 92233720367;

// Logs the row as skipped unless lo <= v <= hi.
bool Fits(std::string_view file, std::size_t row, std::string_view column, std::int64_t v, std::int64_t lo,
          std::int64_t hi) {
  if (lo <= v && v <= hi) return true;
  log::Errorf("ExtractRole {} row {} skipped: {} {} is not within {} to {} of the role id", file, row + 1, column, v,
              lo, hi);
  return false;
}

// A negative maximum level is raised to 0 and passes, since genRoleLevels makes no records for it.
// The checks stop at the first column that fails, so a row is logged once at most.
bool BaseRowFits(std::string_view file, std::size_t row, const MidRoleBase& b) {
  return Fits(file, row, "Role_type", b.Role, -kMaxRoleType, kMaxRoleType) &&
         Fits(file, row, "Role_evolution", b.Star, 0, kMaxStar) &&
         Fits(file, row, "Role_max_level", std::max<std::int64_t>(b.MaxLevel, 0), 0, kMaxLevel);
}

// Storing in list order: a later record of the same id replaces the earlier one.
void Store(RoleRecords& roles, std::vector<MidRoleAttr>& list) {
  for (auto& r : list) {
    r.ID = RoleId(r.Role, r.Star, r.Level, r.Breach);
    roles.insert_or_assign(r.ID, std::move(r));
  }
}

// Finds the follower by id arithmetic. For role 1, star 0, level 9, breach 0 (id 100000090) it
// tries 100000100 and then 100000101, which is level 10 with breach 0 or 1. From level 10 with
// breach 1 it stays on that level and tries 100000102, then 100000103. From level 10 with breach 2
// it goes on to 100000110 or 100000111. If neither exists, NextLevel is 0.
void Link(RoleRecords& roles) {
  for (auto& [id, r] : roles) {
    std::int64_t base = RoleId(r.Role, r.Star, r.Level, 0);
    // Level 999 needs no guard: base + 10 lands on level 0 of the next star, and generated records
    // start at level 1.
    std::int64_t first = r.Breach == 1 ? base + 2 : base + 10;
    std::int64_t second = first + 1;
    r.NextLevel = roles.contains(first) ? first : roles.contains(second) ? second : 0;
    // one star up from the top star would be the next role type's first star
    std::int64_t up = id + 10000;
    r.NextStar = r.Star < kMaxStar && roles.contains(up) ? up : 0;
  }
}

}  // namespace

// Role 12, star 3, level 45, breach 1 gives 1200000000 + 30000 + 450 + 1 = 1200030451. The parts
// are not checked here, so callers must keep them within the limits above.
std::int64_t RoleId(std::int64_t role, std::int64_t star, std::int64_t level, std::int64_t breach) {
  return role * 100000000 + star * 10000 + level * 10 + breach;
}

std::vector<MidRoleAttr> genRoleLevels(const MidRoleBase& base) {
  std::vector<MidRoleAttr> out;
  if (base.MaxLevel <= 0) return out;
  out.reserve(static_cast<std::size_t>(base.MaxLevel));
  // The result is examined inside the loop, so a text that does not parse is logged once per
  // level. Growth is then 0 and each level keeps the base HP.
  auto hpUp = ParseTextNumber(base.LevelHp);
  double combatUp = LenientTextNumber(base.CombatEffeUp);
  for (std::int64_t level = 1; level <= base.MaxLevel; ++level) {
    MidRoleAttr& r = out.emplace_back();
    r.Role = base.Role;
    r.Name = base.Name;
    r.Star = base.Star;
    r.MaxStar = base.MaxStar;
    r.Sex = base.Sex;
    r.ElementType = base.ElementType;
    r.Level = level;
    double growth = 0;
    if (hpUp)
      growth = *hpUp;
    else
      log::Errorf("ExtractRole ParseFloat fail. {}", hpUp.error());
    // Adding 0.5 before truncating rounds to the nearest number: level 4 with growth 2.3 and base
    // 100 gives 6.9 + 0.5 = 7.4, so 107.
    r.HP = Truncate(static_cast<double>(level - 1) * growth + 0.5) + base.BaseHp;
    // Skill and SkillUnlock run in parallel. With unlock levels 1 and 20, level 19 gets the first
    // skill group and level 20 gets both.
    for (std::size_t k = 0; k < base.SkillUnlock.size(); ++k)
      if (level >= base.SkillUnlock[k]) r.Skill.push_back(At(base.Skill, k));
    r.StarCost = &base.StarCost;
    // Just the very first record of a role carries the unlock cost; elsewhere the pointer stays
    // null, which ExtractRole2 tests.
    if (base.Star == 0 && level == 1) r.UnlockCost = &base.UnlockCost;
    r.ComBatEffe = static_cast<double>(level - 1) * combatUp + static_cast<double>(base.ComBatEffe);
  }
  return out;
}

// Expects a list of a single role type, since only the front record's role is looked up.
std::vector<MidRoleAttr> addBreachs(std::vector<MidRoleAttr> levels, const BreachRows& breaches) {
  if (levels.empty()) return levels;
  auto rows = breaches.find(levels.front().Role);
  if (rows == breaches.end()) return levels;
  // Each row goes directly behind the level's first record, so several rows of one level end up in
  // reverse file order. If two of them share a breach number, the earlier file row comes last and
  // is the one Store keeps.
  for (const MidRoleBreach* b : rows->second) {
    std::size_t at = 0;
    while (at < levels.size() && levels[at].Level != b->Level) ++at;
    if (at == levels.size()) continue;
    // This refers into levels and is invalid after the insert below, so the new record must be
    // complete before then.
    const MidRoleAttr& of = levels[at];
    MidRoleAttr r;
    r.Role = b->Role;
    r.Level = b->Level;
    r.Cost = &b->Cost;
    r.Breach = b->Breach;
    r.Name = of.Name;
    r.Skill = of.Skill;
    r.Star = of.Star;
    r.MaxStar = of.MaxStar;
    r.Sex = of.Sex;
    r.ElementType = of.ElementType;
    r.HP = of.HP;
    r.StarCost = of.StarCost;
    r.ComBatEffe = of.ComBatEffe;
    levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(r));
  }
  return levels;
}

// Replaces each skill group by the id of its skill with the highest unlock star that the role has
// reached. With unlock stars 0, 3 and 5, a role of star 4 gets the one for 3; on a tie the earlier
// table row wins. A group with no match keeps its number. Run it once per map, since a second run
// would treat the skill ids as groups.
void ModifySkill(RoleRecords& roles, const json::Slice<model::RoleSkill>& skills) {
  std::unordered_map<std::int64_t, std::vector<const model::RoleSkill*>> byGroup;
  for (const auto& s : skills) byGroup[s.Group].push_back(&s);
  for (auto& [id, r] : roles) {
    for (auto& group : r.Skill) {
      auto it = byGroup.find(group);
      if (it == byGroup.end()) continue;
      const model::RoleSkill* best = nullptr;
      for (const model::RoleSkill* s : it->second)
        if (s->UnlockStar <= r.Star && (!best || s->UnlockStar > best->UnlockStar)) best = s;
      if (best) group = best->Id;
    }
  }
}

void CheckItemValid(const model::RoleAttr& r) {
  if (r.ID == 0 || r.Level == 0 || r.Role == 0) log::Errorf("found error {}", textform::Text(r));
  if (r.Level != 1 && r.Cost.empty()) log::Errorf("found error {}", textform::Text(r));
}

void ExtractRole2(const RoleRecords& roles, const std::string& path) {
  auto out = json::Map<std::int64_t, model::RoleAttr>::Empty();
  for (const auto& [id, r] : roles) {
    model::RoleAttr a{.ID = r.ID,
                      .Name = r.Name,
                      .Role = r.Role,
                      .Star = r.Star,
                      .MaxStar = r.MaxStar,
                      .Level = r.Level,
                      .HP = r.HP,
                      .Sex = r.Sex,
                      .NextLevel = r.NextLevel,
                      .NextStar = r.NextStar,
                      .Skill = r.Skill,
                      .Cost = CostMaterials(r.Cost),
                      .ActiveCost = {},
                      .StarCost = CostMaterials(r.StarCost),
                      .ComBatEffe = r.ComBatEffe,
                      .ElementType = r.ElementType};
    // UnlockCost is a flat list whose first two numbers make a single cost entry.
    if (r.UnlockCost && !r.UnlockCost->empty()) a.ActiveCost = {{At(*r.UnlockCost, 0), At(*r.UnlockCost, 1)}};
    // The check just logs; the record is written either way.
    CheckItemValid(a);
    out.insert_or_assign(id, std::move(a));
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out, {.success = "", .encode_after_open_failure = false});
}

namespace {

// A base row's attributes as the battle records use them, read once at the first record.
struct BattleBase {
  const MidRoleBase* row = nullptr;
  std::expected<double, std::string> hpUp, atkUp;
  bool read = false;
  double luck = 0, crt = 0, speed = 0, avd = 0;
  double eleUp = 0, goldUp = 0, woodUp = 0, waterUp = 0, fireUp = 0, soilUp = 0;

  // Runs for the first record that gets past the growth checks, and later records of the same base
  // row reuse the numbers. row must be set before the call.
  void Read() {
    if (read) return;
    read = true;
    luck = string2Float(row->AtkLuckRate);
    crt = string2Float(row->AtkCrtUp);
    speed = string2Float(row->AtkSpeedUp);
    avd = string2Float(row->AvdRate);
    eleUp = string2Float(row->ElementDamageUp);
    goldUp = string2Float(row->GoldReductionUp);
    woodUp = string2Float(row->WoodReductionUp);
    waterUp = string2Float(row->WaterReductionUp);
    fireUp = string2Float(row->FireReductionUp);
    soilUp = string2Float(row->SoilReductionUp);
  }
};

// No half is added here, unlike HP in genRoleLevels: growth 2.3 over 3 steps is 6.9 and adds 6,
// not 7.
std::int64_t RoleGrown(double up, std::int64_t steps, std::int64_t base) {
  return Truncate(up * static_cast<double>(steps)) + base;
}

}  // namespace

void ExtractRoleAttr(const RoleRecords& roles, const std::vector<const MidRoleBase*>& bases) {
  // keyed by the pair, not a packed number: stars of 100 and more stay apart
  std::map<std::pair<std::int64_t, std::int64_t>, BattleBase> byStar;
  for (const MidRoleBase* b : bases) {
    BattleBase& e = byStar[{b->Role, b->Star}];
    // A later row of the same role and star replaces the earlier one, the same rule that Store
    // applies to the records.
    e = BattleBase{.row = b, .hpUp = ParseTextNumber(b->LevelHp), .atkUp = ParseTextNumber(b->AtkUp)};
  }
  auto out = json::Map<std::int64_t, model::RoleBattleAttr>::Empty();
  for (const auto& [id, r] : roles) {
    auto it = byStar.find({r.Role, r.Star});
    if (it == byStar.end()) {
      log::Warnf("no found base attr. {}", id);
      continue;
    }
    BattleBase& b = it->second;
    // One unreadable HP or attack growth leaves out all records of that role and star here, while
    // ExtractRole2 still writes them.
    if (!b.hpUp || !b.atkUp) {
      log::Warnf("ParseFloat error. {}  {}", id, !b.hpUp ? b.row->LevelHp : b.row->AtkUp);
      continue;
    }
    b.Read();
    const MidRoleBase& row = *b.row;
    // A breach record has the same level as the record it was copied from, so both get equal
    // battle values.
    std::int64_t steps = r.Level - 1;
    out.insert_or_assign(id, model::RoleBattleAttr{.ID = id,
                                                   .Role = row.Role,
                                                   .Sex = row.Sex,
                                                   .Hp = RoleGrown(*b.hpUp, steps, row.BaseHp),
                                                   .Atk = RoleGrown(*b.atkUp, steps, row.Atk),
                                                   .LuckUp = b.luck,
                                                   .CrtUp = b.crt,
                                                   .AtkSpeedUp = b.speed,
                                                   .AvdUp = b.avd,
                                                   .Skill = r.Skill,
                                                   .EleType = row.ElementType,
                                                   .EleAtk = RoleGrown(b.eleUp, steps, row.ElementDamage),
                                                   .GoldEleDef = RoleGrown(b.goldUp, steps, row.GoldReduction),
                                                   .WoodEleDef = RoleGrown(b.woodUp, steps, row.WoodReduction),
                                                   .WaterEleDef = RoleGrown(b.waterUp, steps, row.WaterReduction),
                                                   .FireEleDef = RoleGrown(b.fireUp, steps, row.FireReduction),
                                                   .SoilEleDef = RoleGrown(b.soilUp, steps, row.SoilReduction)});
  }
  WriteServerJson(ServerJsonFile("roleBattleAttr.json"), out,
                  {.encode_failure = "{0} Encoder failed {1}", .success = "{0} Encoder success", .name_is_path = true});
}

void ExtractRole(const std::string& rolePath, const std::string& levelPath, const std::string& breachPath,
                 const std::string& skillPath) {
  json::Slice<MidRoleBase> bases;
  json::Slice<MidRoleLevel> levels;
  json::Slice<MidRoleBreach> breaches;
  json::Slice<model::RoleSkill> skills;
  loadJsonFile(rolePath, bases);
  loadJsonFile(levelPath, levels);
  loadJsonFile(breachPath, breaches);
  loadJsonFile(skillPath, skills);

  std::string levelFile = fs::Base(levelPath), breachFile = fs::Base(breachPath), roleFile = fs::Base(rolePath);
  // Costs depend on the level alone and are shared by all roles and stars.
  std::unordered_map<std::int64_t, const MidRoleLevel*> costOfLevel;  // a later row replaces an earlier one
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (Fits(levelFile, i, "Breach", levels[i].Breach, 0, kMaxBreach)) costOfLevel[levels[i].Level] = &levels[i];
  BreachRows breachesOfRole;
  // The row's level needs no range check, because addBreachs accepts just levels that were already
  // generated.
  for (std::size_t i = 0; i < breaches.size(); ++i)
    if (Fits(breachFile, i, "Breach", breaches[i].Breach, 0, kMaxBreach))
      breachesOfRole[breaches[i].Role].push_back(&breaches[i]);

  RoleRecords roles;
  std::vector<const MidRoleBase*> kept;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const MidRoleBase& base = bases[i];
    if (!BaseRowFits(roleFile, i, base)) continue;
    // A skipped row stays out of this list too, so the battle step sees the same base rows that
    // produced the records.
    kept.push_back(&base);
    std::vector<MidRoleAttr> list = genRoleLevels(base);
    for (auto& r : list) {
      // This must come before addBreachs, or the level row would overwrite the cost and breach of
      // the breach records. A level without a cost row keeps breach 0 and a null cost.
      auto it = costOfLevel.find(r.Level);
      if (it == costOfLevel.end()) continue;
      r.Cost = &it->second->Cost;
      r.Breach = it->second->Breach;
    }
    list = addBreachs(std::move(list), breachesOfRole);
    // Ids are set at this point because they include the breach number, which is final only now.
    Store(roles, list);
  }
  // Linking waits until every base row is stored, since the next star's records come from a
  // different row.
  Link(roles);
  ModifySkill(roles, skills);
  ExtractRole2(roles, rolePath);
  ExtractRoleAttr(roles, kept);
}

}  // namespace vandrel::exportjson
