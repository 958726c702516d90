/*
 * Builds two results from one pass over the gift table: the goods handed back to the caller and an
 * attribute map written to its own file. Rows marked as not shown enter neither. The goods are
 * returned only once the attributes are written, so the two go together.
 */
#include "vandrel/exportjson/weekend_gift.hpp"

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/gift_goods.hpp"

namespace vandrel::exportjson {

model::GoodsList ExtractWeekendGift(const std::string& filePath) {
  std::string base = fs::Base(filePath);
  json::Slice<WeekendGift> rows;
  // Leaving here keeps an existing attribute file as it was.
  if (!ReadTable(filePath, rows, {.success = "", .decode_after_open_failure = false}).decoded) return {};
  model::GoodsList out;
  auto attrs = json::Map<std::int64_t, WeekendGiftAttr>::Empty();
  for (const auto& r : rows) {
    if (r.ShowOrNot == 0) continue;
    auto g = std::make_shared<model::SalesGoods>();
    g->ID = r.GiftId;
    g->AdDayTimes = r.GiftLimit;
    g->GoodsType = r.Type;
    // Price type 2 is stored as 0 and others pass unchanged: type 2 at price 30 becomes {0, 30}.
    g->Cost = {{r.PriceType == 2 ? 0 : r.PriceType, r.GiftPrice}};
    g->Materials = model::ExtractMaterials(r.GiftAward);
    g->StartTime = GoodsTime(r.GiftStartTime, base);
    g->EndTime = GoodsTime(r.GiftEndTime, base);
    out.push_back(std::move(g));
    // A repeated GiftId replaces the earlier attributes, while the goods list keeps both entries.
    attrs.insert_or_assign(r.GiftId, WeekendGiftAttr{.ID = r.GiftId,
                                                     .Week = r.Week,
                                                     .Weight = r.Weight,
                                                     .LimitType = At(r.GiftLimitType, 0),
                                                     .LimitCount = At(r.GiftLimitType, 1),
                                                     .Cost = r.GiftPrice});
  }
  if (!WriteServerJson(ServerJsonFile("WeekendGiftAttr.json"), attrs,
                       {.success = "", .encode_after_open_failure = false}))
    return {};
  return out;
}

}  // namespace vandrel::exportjson
