// The festival gift lists: each design row that is switched on becomes a shop goods record for
// the gift goods list. The members differ in their row, in which fields they fill and in how a
// price type becomes a price item. None writes a file. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

struct MidNewYearGiftItem {
  std::int64_t ID = 0;
  std::int64_t Type = 0;
  std::int64_t Price = 0;
  json::Slice<json::Slice<std::int64_t>> Materials;
  std::int64_t Limit = 0;
  std::string StartTime;
  std::string EndTime;
  std::int64_t Show = 0;
  std::int64_t PriceType = 0;
  std::int64_t AdCoolDown = 0;
  std::int64_t PlatGroup = 0;

  static constexpr auto JsonFields() {
    using M = MidNewYearGiftItem;
    return std::tuple{json::Field{"gift_id", &M::ID},
                      json::Field{"gift_type", &M::Type},
                      json::Field{"gift_price", &M::Price},
                      json::Field{"gift_award", &M::Materials},
                      json::Field{"gift_limit", &M::Limit},
                      json::Field{"gift_start_time", &M::StartTime},
                      json::Field{"gift_end_time", &M::EndTime},
                      json::Field{"show_or_not", &M::Show},
                      json::Field{"priceType", &M::PriceType},
                      json::Field{"cd", &M::AdCoolDown},
                      json::Field{"platformGroupId", &M::PlatGroup}};
  }
};

// The row of "Holiday3_Gift.json": no platform group column.
struct MidHoliday38Gift {
  std::int64_t ID = 0;
  std::string StartTime;
  std::string EndTime;
  std::int64_t Type = 0;
  std::int64_t Price = 0;
  json::Slice<json::Slice<std::int64_t>> Materials;
  std::int64_t Limit = 0;
  std::int64_t Show = 0;
  std::int64_t PriceType = 0;
  std::int64_t AdCoolDown = 0;

  static constexpr auto JsonFields() {
    using M = MidHoliday38Gift;
    return std::tuple{json::Field{"gift_id", &M::ID},
                      json::Field{"gift_start_time", &M::StartTime},
                      json::Field{"gift_end_time", &M::EndTime},
                      json::Field{"gift_type", &M::Type},
                      json::Field{"gift_price", &M::Price},
                      json::Field{"gift_award", &M::Materials},
                      json::Field{"gift_limit", &M::Limit},
                      json::Field{"show_or_not", &M::Show},
                      json::Field{"priceType", &M::PriceType},
                      json::Field{"cd", &M::AdCoolDown}};
  }
};

// Each takes the table's path in the download folder and returns its goods in file order.
model::GoodsList ExtractQiXiGift(const std::string& filePath);
model::GoodsList ExtractQingMingGift(const std::string& filePath);
model::GoodsList ExtractTombSweepGift(const std::string& filePath);
model::GoodsList ExtractNewYearGift(const std::string& filePath);
model::GoodsList ExtractYearFifteenGift(const std::string& filePath);
model::GoodsList ExtractHoliday38Gift(const std::string& filePath);
model::GoodsList ExtractMoonFestivalGift(const std::string& filePath);

// Unix seconds of a goods time text in the local zone: 0 for an empty text; a text that does
// not read is logged with the table's name and gives the zero time.
std::int64_t GoodsTime(const std::string& text, const std::string& table);

}  // namespace vandrel::exportjson
