// The return, new-server and first-charge gift lists: design rows that become shop goods records
// for the gift goods list. A table that cannot be opened or read whole gives no goods at all.
// None writes a file. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

struct MidReturnGift {
  std::int64_t GiftId = 0;
  std::string GiftName;
  std::int64_t Type = 0;
  std::int64_t PriceType = 0;
  std::int64_t GiftPrice = 0;
  json::Slice<json::Slice<std::int64_t>> GiftAward;
  std::int64_t Day = 0;
  std::int64_t GiftLimit = 0;
  std::int64_t ShowOrNot = 0;
  json::Slice<std::int64_t> GiftGroup;

  static constexpr auto JsonFields() {
    using M = MidReturnGift;
    return std::tuple{json::Field{"gift_id", &M::GiftId},
                      json::Field{"gift_name", &M::GiftName},
                      json::Field{"gift_type", &M::Type},
                      json::Field{"priceType", &M::PriceType},
                      json::Field{"gift_price", &M::GiftPrice},
                      json::Field{"gift_award", &M::GiftAward},
                      json::Field{"day", &M::Day},
                      json::Field{"gift_limit", &M::GiftLimit},
                      json::Field{"show_or_not", &M::ShowOrNot},
                      json::Field{"giftGroup", &M::GiftGroup}};
  }
};

struct MidNewerBoxGift {
  std::int64_t GiftId = 0;
  std::int64_t GiftType = 0;
  std::int64_t PriceType = 0;
  std::int64_t GiftPrice = 0;
  json::Slice<json::Slice<std::int64_t>> Award1;
  json::Slice<json::Slice<std::int64_t>> Award2;
  json::Slice<json::Slice<std::int64_t>> Award3;

  static constexpr auto JsonFields() {
    using M = MidNewerBoxGift;
    return std::tuple{json::Field{"giftId", &M::GiftId},       json::Field{"giftType", &M::GiftType},
                      json::Field{"priceType", &M::PriceType}, json::Field{"price", &M::GiftPrice},
                      json::Field{"award1", &M::Award1},       json::Field{"award2", &M::Award2},
                      json::Field{"award3", &M::Award3}};
  }
};

// "ReturnGift.json" or "NewServerGift.json": equipment ids of the awards go to the equipment
// list, one per copy; StartTime holds the row's day number.
model::GoodsList ExtractReturnGift(const std::string& filePath);
// "FirstChargeGift.json": every row, once each, at its price; no contents.
model::GoodsList ExtractNewerBoxGift(const std::string& filePath);

}  // namespace vandrel::exportjson
