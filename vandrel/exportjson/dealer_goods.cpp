/*
 * Sorts each goods row into the group of its level range and, inside that, into the entry of its
 * kind. The kind decides how the goods count cell is read: three numbers for coins, two for role
 * level-ups, and a list of pairs for the other three. At raises the fault for a cell that is too
 * short, whereas the log lines only report and the row is kept.
 */
#include "vandrel/exportjson/dealer_goods.hpp"

#include <string_view>

#include "vandrel/exportjson/dealer.hpp"
#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/textform/textform.hpp"
#include "vandrel/quorvel/log/log.hpp"
#include "vandrel/quorvel/morva/model/dealer.hpp"

namespace vandrel::exportjson {

namespace {

enum class Kind { kNone, kCoin, kEquipment, kEquipmentLevelUp, kRoleLevelUp, kRoleStarUp };

// The names are table data and must match exactly, byte for byte; another name gives kNone.
Kind KindOf(std::string_view name) {
  if (name == "货币") return Kind::kCoin;
  if (name == "装备") return Kind::kEquipment;
  if (name == "装备升级") return Kind::kEquipmentLevelUp;
  if (name == "角色升级") return Kind::kRoleLevelUp;
  if (name == "角色升星") return Kind::kRoleStarUp;
  return Kind::kNone;
}

template <class Entry>
void LogBadEntry(const Entry& e) {
  log::Errorf("found dealer goods error {}", textform::Text(e));
}

template <class Entry>
void SetGoods(Entry& e, const MidDealerGoods& r) {
  e.Goods = {r.ID, r.Name, r.Weight, r.Limit};
}

// Pairs separated by ";", the two numbers of a pair by ",", each appended to the range.
void AppendPairs(model::DealerKind<model::DealerPairs>& e, const MidDealerGoods& r) {
  SetGoods(e, r);
  // "1,5;2,3" appends {1, 5} and {2, 3}. An empty cell is still one piece, with a single number,
  // and so a fault.
  for (auto part : SplitCell(r.GoodsNum, ';')) {
    auto n = CellNumbers(part, ',');
    e.Range.push_back({At(n, 0), At(n, 1)});
    // At has already proved that both numbers exist, so plain indexing is enough.
    if (n[0] <= 0 || n[1] <= 0) LogBadEntry(e);
  }
}

// Finds the group by the first number of the range or appends a new one. The reference holds only
// until the next call, since appending may move the groups.
model::DealerGoodsCfg& GroupOf(json::Slice<model::DealerGoodsCfg>& groups, const MidDealerGoods& r) {
  auto level = CellNumbers(r.WeaponLevel, ',');
  std::int64_t from = At(level, 0), to = At(level, 1);
  if (from <= 0 || to <= 0 || to < from) log::Errorln("ExtractDealerGoods failed, ", r.WeaponLevel);
  // a group is known by where its range starts
  for (auto& g : groups)
    if (g.Level[0] == from) return g;
  auto& g = groups.emplace_back();
  // The row that opens a group sets its range; later rows with the same start leave it unchanged.
  g.Level = {from, to};
  return g;
}

}  // namespace

void ExtractDealerGoods(const std::string& path) {
  json::Slice<MidDealerGoods> rows;
  ReadTable(path, rows);
  auto groups = json::Slice<model::DealerGoodsCfg>::Empty();
  for (const auto& r : rows) {
    Kind kind = KindOf(r.Name);
    // A row of unknown kind opens no group and its level cell is not read, but it still reaches
    // the check at the end of the loop.
    if (kind != Kind::kNone) {
      model::DealerGoodsCfg& g = GroupOf(groups, r);
      switch (kind) {
        case Kind::kCoin: {
          SetGoods(g.Coin, r);
          auto n = CellNumbers(r.GoodsNum, ',');
          // Assigned, not appended, so a later coin row of the same group replaces these numbers.
          g.Coin.Range = {At(n, 0), At(n, 1), At(n, 2)};
          // "10,10,5" passes, "10,9,5" is logged.
          if (n[1] < n[0] || n[2] <= 0) LogBadEntry(g.Coin);
          break;
        }
        case Kind::kRoleLevelUp: {
          SetGoods(g.RoleLevelUp, r);
          auto n = CellNumbers(r.GoodsNum, ',');
          g.RoleLevelUp.Range = {At(n, 0), At(n, 1)};
          if (n[0] <= 0 || n[1] <= 0) LogBadEntry(g.RoleLevelUp);
          break;
        }
        case Kind::kEquipment:
          AppendPairs(g.Equipment, r);
          break;
        case Kind::kEquipmentLevelUp:
          AppendPairs(g.EquipmentLevelUp, r);
          break;
        case Kind::kRoleStarUp:
          AppendPairs(g.RoleStarUp, r);
          break;
        // Ruled out by the check above; listed so that the switch names every kind.
        case Kind::kNone:
          break;
      }
    }
    if (r.ID <= 0 || r.Weight <= 0 || r.Limit <= 0) log::Errorf("found dealer goods error {}\n", textform::Text(r));
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), groups);
}

}  // namespace vandrel::exportjson
