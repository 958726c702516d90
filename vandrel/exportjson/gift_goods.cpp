/*
 * Turns the rows of three gift tables into shared SalesGoods records. Each extractor reads its
 * table through ReadTable and builds a fresh record per kept row. They differ in which purchase
 * limit they fill and in how awards are split into materials and equipment. Only the first works
 * with sale times, which it gets from GoodsTime.
 */
#include "vandrel/exportjson/gift_goods.hpp"

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/timefmt/timefmt.hpp"

namespace vandrel::exportjson {

std::int64_t GoodsTime(const std::string& text, std::string_view table) {
  if (text.empty()) return 0;
  auto t = timefmt::ParseLocalDateTime(text);
  if (t) return *t;
  log::Errorf("{} Decoder error, {}", table, t.error());
  return timefmt::kZeroTimeUnix;
}

model::GoodsList ExtractGiftGoods(const std::string& filePath, std::int64_t typ) {
  std::string base = fs::Base(filePath);
  json::Slice<MidGiftItem> rows;
  ReadTable(filePath, rows);
  model::GoodsList out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    if (r.Show == 0) continue;
    auto g = std::make_shared<model::SalesGoods>();
    g->ID = r.ID;
    g->AdDayTimes = r.Limit;
    g->GoodsType = r.Type != 0 ? r.Type : typ;
    g->PlatGroup = r.PlatGroup;
    // The price becomes a single cost entry under item 0, so a price of 30 gives {0, 30}.
    g->Cost = {{0, r.Price}};
    g->Materials = model::ExtractMaterials(r.Materials);
    // The pair is taken whole or not at all: [7, 2] gives group 7 and serial 2, while a list of
    // any other length leaves both ids at their defaults.
    if (r.GiftGroup.size() == 2) {
      g->GiftGroupID = r.GiftGroup[0];
      g->SerialID = r.GiftGroup[1];
    }
    g->StartTime = GoodsTime(r.StartTime, base);
    g->EndTime = GoodsTime(r.EndTime, base);
    out.push_back(std::move(g));
  }
  return out;
}

model::GoodsList ExtractNewerGift(const std::string& filePath, std::int64_t typ) {
  json::Slice<MidNewerItem> rows;
  ReadTable(filePath, rows);
  model::GoodsList out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    auto g = std::make_shared<model::SalesGoods>();
    g->ID = r.ID;
    g->TotalTimes = r.Limit;
    g->GoodsType = typ;
    g->OpenLevel = r.Level;
    g->Cost = {{0, r.Price}};
    std::tie(g->Materials, g->Equipments) = model::ExtractMerialEquips(r.Materials);
    out.push_back(std::move(g));
  }
  return out;
}

model::GoodsList ExtractSpecialGift(const std::string& filePath, std::int64_t typ) {
  json::Slice<SpecialGift> rows;
  // an unreadable pack table gives no goods at all
  if (!ReadTable(filePath, rows, {.success = "", .decode_after_open_failure = false}).decoded) return {};
  model::GoodsList out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    auto g = std::make_shared<model::SalesGoods>();
    g->ID = r.ID;
    // The row type has no limit field, so the total is fixed at one purchase.
    g->TotalTimes = 1;
    g->GoodsType = typ;
    g->MaxLevel = r.MaxLevel;
    g->Cost = {{0, r.Price}};
    // These awards carry no leading kind number, unlike the newcomer rows, so only the id is there
    // to tell an item from equipment.
    for (const auto& award : r.Materials) model::AddItemOrEquipment(*g, At(award, 0), At(award, 1));
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace vandrel::exportjson
