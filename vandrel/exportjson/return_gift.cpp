/*
 * Turns gift design rows into shared goods records held in memory. Both converters load their
 * table through one reader that gives either the complete rows or nothing, then build one record
 * per accepted row in file order.
 */
#include "vandrel/exportjson/return_gift.hpp"

#include <memory>
#include <optional>

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/goods_rows.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

namespace {

// Every row of the table, or none once the open or the reading failed (logged).
template <class Row>
std::optional<json::Slice<Row>> ReadWholeTable(const std::string& path) {
  ReadMessages m;
  auto text = OpenTable(path, m);
  if (!text) return std::nullopt;
  json::Slice<Row> rows;
  // The decoder may have filled some rows before the error; returning nothing here keeps a partial
  // list from reaching the shop.
  if (auto err = json::DecodeFirst(*text, rows)) {
    log::Errorf("{} Decoder failed {}", fs::Base(path), *err);
    return std::nullopt;
  }
  return rows;
}

}  // namespace

model::GoodsList ExtractReturnGift(const std::string& filePath) {
  auto rows = ReadWholeTable<MidReturnGift>(filePath);
  if (!rows) return {};
  model::GoodsList goods;
  for (const auto& r : *rows) {
    if (r.ShowOrNot == 0) continue;
    auto g = std::make_shared<model::SalesGoods>();
    g->ID = r.GiftId;
    g->AdDayTimes = r.GiftLimit;
    g->TotalTimes = r.GiftLimit;
    g->GoodsType = r.Type;
    g->Cost.push_back({PriceItem(r.PriceType, PriceTypes::kWithoutType8), r.GiftPrice});
    for (const auto& award : r.GiftAward) {
      std::int64_t id = At(award, 0), count = At(award, 1);
      if (model::IsEquipId(id)) {
        // An equipment award of count 3 adds its id three times, and a count of 0 or less adds
        // nothing. Other ids get one record that carries the count as it is.
        for (std::int64_t i = 0; i < count; ++i) g->Equipments.push_back(id);
      } else {
        g->Materials.push_back({id, count});
      }
    }
    // Just a list of exactly two numbers is read as group and serial; with another length both
    // fields keep their defaults.
    if (r.GiftGroup.size() == 2) {
      g->GiftGroupID = r.GiftGroup[0];
      g->SerialID = r.GiftGroup[1];
    }
    g->StartTime = r.Day;  // a day number, not a moment
    goods.push_back(std::move(g));
  }
  return goods;
}

model::GoodsList ExtractNewerBoxGift(const std::string& filePath) {
  auto rows = ReadWholeTable<MidNewerBoxGift>(filePath);
  if (!rows) return {};
  model::GoodsList goods;
  for (const auto& r : *rows) {
    auto g = std::make_shared<model::SalesGoods>();
    g->ID = r.GiftId;
    g->GoodsType = r.GiftType;
    g->AdDayTimes = 1;
    g->TotalTimes = 1;
    g->Cost.push_back({PriceItem(r.PriceType, PriceTypes::kWithoutType8), r.GiftPrice});
    goods.push_back(std::move(g));
  }
  return goods;
}

}  // namespace vandrel::exportjson
