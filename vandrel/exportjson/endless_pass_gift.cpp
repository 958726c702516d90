/*
 * Maps each passport pack to a shop good with one cost entry and up to two materials.
 */
#include "vandrel/exportjson/endless_pass_gift.hpp"

#include "vandrel/exportjson/goods_rows.hpp"

namespace vandrel::exportjson {

model::GoodsList ExtractEndlessPassGift(const std::string& path) {
  return GoodsFromRows<MidEndlessPassGift>(path, kReadComma, [](const MidEndlessPassGift& r, model::SalesGoods& g) {
    g.ID = r.ID;
    g.AdDayTimes = 1;
    g.GoodsType = r.GoodsType;
    g.Cost.push_back({PriceItem(r.GetType, PriceTypes::kWithoutType8), r.Price});
    // Zero amounts add nothing: AddPassportExp 0 with ReturnDiamond 300 leaves only {1002, 300}.
    if (r.AddPassportExp != 0) g.Materials.push_back({kPassportExpItem, r.AddPassportExp});
    if (r.ReturnDiamond != 0) g.Materials.push_back({kDiamondItem, r.ReturnDiamond});
    return true;
  });
}

}  // namespace vandrel::exportjson
