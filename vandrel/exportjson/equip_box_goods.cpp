/*
 * Turns key gift pack rows and box rows into shop goods: GoodsFromRows hands each lambda a row and
 * the goods record to fill, and the lambda returns true to keep it.
 */
#include "vandrel/exportjson/equip_box_goods.hpp"

#include "vandrel/exportjson/goods_rows.hpp"

namespace vandrel::exportjson {

model::GoodsList ExtractBoxKeyGift(const std::string& path) {
  return GoodsFromRows<MidBoxKeyGiftItem>(path, kReadComma, [](const MidBoxKeyGiftItem& r, model::SalesGoods& g) {
    g.ID = r.ID;
    g.AdDayTimes = r.Limit;
    // The row's BoxType is decoded but not carried over here.
    g.GoodsType = r.Type;
    g.PlatGroup = r.PlatGroup;
    g.AdCoolDown = r.AdCoolDown;
    g.Cost.push_back({PriceItem(r.GetType, PriceTypes::kWithoutType8), r.Price});
    g.Materials = model::ExtractMaterials(r.Materials);
    return true;
  });
}

model::GoodsList ExtractEquipBoxBase(const std::string& path) {
  return GoodsFromRows<MidEquipBoxBase>(path, kReadComma, [](const MidEquipBoxBase& r, model::SalesGoods& g) {
    g.ID = r.GoodsId;
    g.GoodsType = r.BoxType;
    g.Cost.push_back({r.Cost, 1});  // one key opens the box
    return true;
  });
}

}  // namespace vandrel::exportjson
