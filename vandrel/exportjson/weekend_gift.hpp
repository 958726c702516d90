// The weekend gifts of "WeekendGift.json": goods for the shop, and their attributes (week,
// weight, purchase limit, price) written as "WeekendGiftAttr.json". Runs on the export's task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

struct WeekendGift {
  std::int64_t GiftId = 0;
  std::string GiftName;
  std::int64_t Type = 0;
  std::int64_t Sort = 0;
  std::int64_t Week = 0;
  std::int64_t Weight = 0;
  std::int64_t PriceType = 0;
  std::int64_t OriginalPrice = 0;
  std::int64_t GiftPrice = 0;
  std::int64_t Discount = 0;
  json::Slice<json::Slice<std::int64_t>> GiftAward;
  std::string GiftStartTime;
  std::string GiftEndTime;
  json::Slice<std::int64_t> GiftLimitType;  // [limit type, count]
  std::int64_t GiftLimit = 0;
  std::int64_t ShowOrNot = 0;

  static constexpr auto JsonFields() {
    using W = WeekendGift;
    return std::tuple{json::Field{"gift_id", &W::GiftId},
                      json::Field{"gift_name", &W::GiftName},
                      json::Field{"type", &W::Type},
                      json::Field{"sort", &W::Sort},
                      json::Field{"week", &W::Week},
                      json::Field{"weight", &W::Weight},
                      json::Field{"priceType", &W::PriceType},
                      json::Field{"original_price", &W::OriginalPrice},
                      json::Field{"gift_price", &W::GiftPrice},
                      json::Field{"discount", &W::Discount},
                      json::Field{"gift_award", &W::GiftAward},
                      json::Field{"gift_start_time", &W::GiftStartTime},
                      json::Field{"gift_end_time", &W::GiftEndTime},
                      json::Field{"gift_limit_type", &W::GiftLimitType},
                      json::Field{"gift_limit", &W::GiftLimit},
                      json::Field{"show_or_not", &W::ShowOrNot}};
  }
};

struct WeekendGiftAttr {
  std::int64_t ID = 0;
  std::int64_t Week = 0;
  std::int64_t Weight = 0;
  std::int64_t LimitType = 0;
  std::int64_t LimitCount = 0;
  std::int64_t Cost = 0;

  static constexpr auto JsonFields() {
    using A = WeekendGiftAttr;
    return std::tuple{json::Field{"ID", &A::ID},          json::Field{"week", &A::Week},
                      json::Field{"weight", &A::Weight},  json::Field{"type", &A::LimitType},
                      json::Field{"count", &A::LimitCount}, json::Field{"cost", &A::Cost}};
  }
};

// The shown weekend gifts as goods; none when the table cannot be read or the attribute file
// cannot be written.
model::GoodsList ExtractWeekendGift(const std::string& filePath);

}  // namespace vandrel::exportjson
