/*
 * Builds the goods of several festival gift tables with one shared template. Each public function
 * picks the row type and a Member, which says how read failures are worded, how the price type
 * becomes an item and which optional fields are filled. ExtractFestivalGift then filters and
 * copies the rows, passing their time texts through GoodsTime.
 */
#include "vandrel/exportjson/festival_gift.hpp"

#include "vandrel/exportjson/goods_rows.hpp"
#include "vandrel/platform/timefmt/timefmt.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

namespace {

// How the item of the cost is chosen: through PriceItem with one of two sets of known price types,
// or 0 whatever the row says.
enum class Price { kWithType8, kWithoutType8, kAlwaysZero };

// What a member fills beyond the common fields.
struct Member {
  ReadMessages read;
  Price price = Price::kWithType8;
  bool cool_down = true;
  bool plat_group = true;
};

// The default messages, which put only a space between "failed" and the decoder's error.
constexpr ReadMessages kReadSpace{};

template <class Row>
model::GoodsList ExtractFestivalGift(const std::string& path, const Member& m) {
  std::string base = fs::Base(path);
  // For kAlwaysZero this value goes unused, because the cost below never calls PriceItem.
  PriceTypes known = m.price == Price::kWithType8 ? PriceTypes::kWithType8 : PriceTypes::kWithoutType8;
  return GoodsFromRows<Row>(path, m.read, [&](const Row& r, model::SalesGoods& g) {
    // Returning false leaves the row out of the goods list.
    if (r.Show == 0) return false;
    g.ID = r.ID;
    g.AdDayTimes = r.Limit;
    g.GoodsType = r.Type;
    if (m.cool_down) g.AdCoolDown = r.AdCoolDown;
    // MidHoliday38Gift has no PlatGroup member, so the access must be compiled out for it; a
    // run-time test of plat_group alone would not build.
    if constexpr (requires { r.PlatGroup; }) {
      if (m.plat_group) g.PlatGroup = r.PlatGroup;
    }
    // The price is kept even when the item is forced to 0: a Price of 30 under kAlwaysZero gives
    // {0, 30}.
    g.Cost.push_back({m.price == Price::kAlwaysZero ? 0 : PriceItem(r.PriceType, known), r.Price});
    g.Materials = model::ExtractMaterials(r.Materials);
    g.StartTime = GoodsTime(r.StartTime, base);
    g.EndTime = GoodsTime(r.EndTime, base);
    return true;
  });
}

}  // namespace

std::int64_t GoodsTime(const std::string& text, const std::string& table) {
  if (text.empty()) return 0;
  // The text is read in the local zone, so the same table gives other seconds on a machine set to
  // another zone.
  auto t = timefmt::ParseLocalDateTime(text);
  if (t) return *t;
  log::Errorf("{} Decoder error, {}", table, t.error());
  return timefmt::kZeroTimeUnix;
}

model::GoodsList ExtractQiXiGift(const std::string& filePath) {
  return ExtractFestivalGift<MidNewYearGiftItem>(filePath, {.read = kReadComma});
}

model::GoodsList ExtractQingMingGift(const std::string& filePath) {
  return ExtractFestivalGift<MidNewYearGiftItem>(filePath, {.read = kReadSpace});
}

model::GoodsList ExtractTombSweepGift(const std::string& filePath) {
  return ExtractFestivalGift<MidNewYearGiftItem>(filePath, {.read = kReadSpace, .price = Price::kWithoutType8});
}

model::GoodsList ExtractNewYearGift(const std::string& filePath) {
  return ExtractFestivalGift<MidNewYearGiftItem>(filePath, {.read = kReadDot, .plat_group = false});
}

model::GoodsList ExtractYearFifteenGift(const std::string& filePath) {
  return ExtractFestivalGift<MidNewYearGiftItem>(filePath, {.read = kReadSpace, .plat_group = false});
}

model::GoodsList ExtractHoliday38Gift(const std::string& filePath) {
  return ExtractFestivalGift<MidHoliday38Gift>(filePath, {.read = kReadSpace, .plat_group = false});
}

model::GoodsList ExtractMoonFestivalGift(const std::string& filePath) {
  return ExtractFestivalGift<MidNewYearGiftItem>(
      filePath, {.read = kReadComma, .price = Price::kAlwaysZero, .cool_down = false, .plat_group = false});
}

}  // namespace vandrel::exportjson
