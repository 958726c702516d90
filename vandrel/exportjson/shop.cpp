/*
 * Builds one map of goods by id from four sources and writes it in full and as a short web list.
 * Shop rows go in first, then the prop store, the gift goods and the limited gifts, so the order
 * of the calls decides which record survives a shared id. The value checks only log, so a record
 * that fails one is still written.
 */
#include "vandrel/exportjson/shop.hpp"

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/platform/textform/textform.hpp"

namespace vandrel::exportjson {

namespace {

constexpr std::int64_t kNoLevelCap = 1000000;
constexpr std::int64_t kMaxPriceItemId = 100000;

// A price tier [item, amount, ...]; a negative item is no item.
model::DropMaterial TierCost(const IntList& tier) { return {std::max<std::int64_t>(At(tier, 0), 0), At(tier, 1)}; }

model::GoodsRef ShopRowGoods(const MidSalesSalesGoods& r) {
  auto g = std::make_shared<model::SalesGoods>();
  g->ID = r.ID;
  g->AdCoolDown = r.AdCoolDown;
  g->AdDayTimes = r.AdDayTimes;
  g->AdDayType = {r.AdDayType};
  g->PlatGroup = r.PlatGroup;
  g->GoodsType = r.Type;
  if (r.GiftNum.size() == 2) g->Gift = {{r.GiftNum[0], r.GiftNum[1]}};

  std::size_t tiers = r.Price.size();
  if (tiers == 1) {
    g->Cost = {TierCost(r.Price[0])};
  } else if (tiers == 2 || tiers == 3) {
    // With two or three tiers the content pairs are matched to the tiers by position. Prices
    // [[1,10],[1,18]] with content [[7,1],[7,2]] give a cost of 1x10 for 7x1, and one OtherGoods
    // entry of 1x18 for 7x2.
    g->Cost = {TierCost(r.Price[0])};
    model::Materials pairs = model::ExtractMaterials(r.Content);
    g->Materials = {At(pairs, 0)};
    for (std::size_t t = 1; t < tiers; ++t) {
      const IntList& tier = r.Price[t];
      g->OtherGoods.push_back({.Materials = {At(pairs, t)}, .Cost = {{At(tier, 0), At(tier, 1)}}});
    }
  } else if (tiers > 3) {
    log::Errorf("foud shop error priceCount != 1 2\n{}", textform::Text(*g));
  }
  if (r.Double == 1) g->FirstDouble = 1;

  // the first entry decides whether every entry is a pair or a triple
  model::Materials items;
  model::Ids equips;
  if (At(r.Content, 0).size() == 2) items = model::ExtractMaterials(r.Content);
  else std::tie(items, equips) = model::ExtractMerialEquips(r.Content);
  // Goods with two or three tiers already took their materials tier by tier above, so adding the
  // items here would give the first one twice.
  if (tiers < 2) {
    for (auto& m : items) g->Materials.push_back(m);
    g->Equipments = std::move(equips);
  }
  return g;
}

void ValidateShopGoods(const model::SalesGoods& g) {
  // Goods types 7 and 14 may come without a cost; for the other types an empty cost is logged.
  if (g.ID <= 0 || g.GoodsType <= 0 || (g.Cost.empty() && g.GoodsType != 7 && g.GoodsType != 14) ||
      (g.Materials.empty() && g.Equipments.empty()))
    log::Errorf("foud shop error1 {}\n", textform::Text(g));
  for (const auto& c : g.Cost)
    if (c.ID > kMaxPriceItemId) log::Errorf("foud shop error2 {}\n", textform::Text(c));
  for (const auto& c : g.Gift)
    if (c.ID > kMaxPriceItemId) log::Errorf("foud shop error3 {}\n", textform::Text(c));
}

void AddGoods(GoodsMap& merged, const model::GoodsRef& g) {
  if (merged.replace(g->ID, g)) log::Errorf("{} ExtractShopGoods found repeat item {}", g->ID, textform::Text(*g));
}

}  // namespace

GoodsMap ExtractPropStore(const std::string& filePath) {
  json::Slice<MidPropStoreGoods> rows;
  ReadTable(filePath, rows);
  auto out = GoodsMap::Empty();
  for (const auto& r : rows) {
    auto g = std::make_shared<model::SalesGoods>();
    g->ID = r.ID;
    g->GoodsType = r.Type;
    g->PlatGroup = r.PlatGroup;
    if (r.Price.size() == 2) g->Cost = {TierCost(r.Price)};
    g->Materials = {{At(r.Content, 0), At(r.Content, 1)}};
    // A repeated id inside this file replaces the earlier row without a log line; AddGoods reports
    // repeats only when the sources are merged.
    out.insert_or_assign(g->ID, g);
    if (g->ID <= 0 || g->GoodsType <= 0 || g->Cost.empty() || (g->Materials.empty() && g->Equipments.empty()))
      log::Errorf("foud shop error5 {}\n", textform::Text(*g));
  }
  return out;
}

GoodsMap ExtractLimitGiftGoods(const std::string& filePath, std::int64_t openLevel) {
  json::Slice<LimitGiftGoods> rows;
  ReadTable(filePath, rows);
  auto out = GoodsMap::Empty();
  for (const auto& r : rows) {
    auto g = std::make_shared<model::SalesGoods>();
    g->ID = r.Id;
    g->GoodsType = r.Type;
    g->OpenLevel = openLevel;
    if (r.Price.size() >= 2) {
      // Price type 0 becomes item 1001 and type 1 item 1002, so [1, 30] costs 30 of item 1002.
      // Another type gives item 0, which still counts as a cost in the check below.
      std::int64_t item = r.Price[0] == 0 ? 1001 : r.Price[0] == 1 ? 1002 : 0;
      g->Cost = {{item, r.Price[1]}};
    }
    for (const auto& award : r.Award) {
      if (award.empty()) continue;
      model::AddItemOrEquipment(*g, At(award, 0), At(award, 1));
    }
    // A gift left with no award is dropped, not logged.
    if (g->Materials.empty() && g->Equipments.empty()) continue;
    out.insert_or_assign(g->ID, g);
    if (g->ID <= 0 || g->GoodsType <= 0 || g->Cost.empty())
      log::Errorf("foud limitGiftGoods error5 {}\n", textform::Text(*g));
  }
  return out;
}

void ExtractShopGoods(const std::string& filePath, const std::string& filePathPs, const std::string& limitGiftPath,
                      const model::GoodsList& giftCenterGoods, std::int64_t limitGiftLevel) {
  json::Slice<MidSalesSalesGoods> rows;
  ReadTable(filePath, rows);
  auto merged = GoodsMap::Empty();
  for (const auto& r : rows) {
    model::GoodsRef g = ShopRowGoods(r);
    AddGoods(merged, g);
    ValidateShopGoods(*g);
  }
  for (const auto& [id, g] : ExtractPropStore(filePathPs)) AddGoods(merged, g);
  for (const auto& g : giftCenterGoods) AddGoods(merged, g);
  for (const auto& [id, g] : ExtractLimitGiftGoods(limitGiftPath, limitGiftLevel)) AddGoods(merged, g);

  auto web = json::Map<std::int64_t, WebShopGood>::Empty();
  for (auto& [id, g] : merged) {
    // These records are shared with the caller's gift goods list, so the cap set here shows there
    // too.
    if (g->MaxLevel == 0) g->MaxLevel = kNoLevelCap;
    // The web entry's pointer refers to the cost list inside the goods and shares their ownership,
    // so nothing is copied and the list lives as long as either holder.
    web.insert_or_assign(id, WebShopGood{.Id = g->ID,
                                         .Name = "",
                                         .Cost = std::shared_ptr<const model::Materials>(g, &g->Cost),
                                         .GoodsType = g->GoodsType});
  }
  WriteServerJson(ServerJsonFile(fs::Base(filePath)), merged);
  SaveToServerJson("webproduct.json", web);
}

}  // namespace vandrel::exportjson
