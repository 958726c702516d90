// The shop step: the shop rows, the prop store and the limited gifts converted into goods,
// merged with the gift goods list (a later source wins), checked, and written as the shop file
// "shop.json" and the web product file "webproduct.json". Runs on the export's single task.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

using IntList = json::Slice<std::int64_t>;
using IntLists = json::Slice<json::Slice<std::int64_t>>;

struct MidSalesSalesGoods {
  std::int64_t ID = 0;
  std::int64_t Type = 0;
  std::int64_t AdCoolDown = 0;
  std::int64_t AdDayTimes = 0;
  std::int64_t AdDayType = 0;
  IntLists Price;  // price tiers [item, amount]
  IntLists Content;
  IntList GiftNum;
  std::int64_t Double = 0;
  std::int64_t PlatGroup = 0;

  static constexpr auto JsonFields() {
    using S = MidSalesSalesGoods;
    return std::tuple{json::Field{"goods_id", &S::ID},       json::Field{"type", &S::Type},
                      json::Field{"ad_cd", &S::AdCoolDown},  json::Field{"ad_times", &S::AdDayTimes},
                      json::Field{"ad_type", &S::AdDayType}, json::Field{"price_sever", &S::Price},
                      json::Field{"content", &S::Content},   json::Field{"give", &S::GiftNum},
                      json::Field{"double", &S::Double},     json::Field{"platformGroupId", &S::PlatGroup}};
  }
};

struct MidPropStoreGoods {
  std::int64_t ID = 0;
  std::int64_t Type = 0;
  IntList Price;
  IntList Content;
  std::int64_t PlatGroup = 0;

  static constexpr auto JsonFields() {
    using P = MidPropStoreGoods;
    return std::tuple{json::Field{"Shop_ID", &P::ID}, json::Field{"Item_Type", &P::Type}, json::Field{"Price", &P::Price},
                      json::Field{"Output", &P::Content}, json::Field{"platformGroupId", &P::PlatGroup}};
  }
};

struct LimitGiftGoods {
  std::int64_t Id = 0;
  std::int64_t Type = 0;
  IntLists Award;
  IntList Price;  // [price type, amount]

  static constexpr auto JsonFields() {
    using L = LimitGiftGoods;
    return std::tuple{json::Field{"id", &L::Id}, json::Field{"type", &L::Type}, json::Field{"award", &L::Award},
                      json::Field{"price", &L::Price}};
  }
};

struct WebShopGood {
  std::int64_t Id = 0;
  std::string Name;
  std::shared_ptr<const model::Materials> Cost;  // the goods' own list
  std::int64_t GoodsType = 0;

  static constexpr auto JsonFields() {
    using W = WebShopGood;
    return std::tuple{json::Field{"id", &W::Id}, json::Field{"name", &W::Name}, json::Field{"cost", &W::Cost},
                      json::Field{"goodsType", &W::GoodsType}};
  }
};

// Goods by id; the records are shared with whoever else holds them.
using GoodsMap = json::Map<std::int64_t, model::GoodsRef>;

// A malformed row (no content, a pair or triple too short, a price tier too short, fewer
// content pairs than price tiers) is a fault that ends the run before anything is written.
void ExtractShopGoods(const std::string& filePath, const std::string& filePathPs, const std::string& limitGiftPath,
                      const model::GoodsList& giftCenterGoods, std::int64_t limitGiftLevel);
GoodsMap ExtractPropStore(const std::string& filePath);
// Every limited gift opens at openLevel.
GoodsMap ExtractLimitGiftGoods(const std::string& filePath, std::int64_t openLevel);

// value as JSON into the output folder under fileName.
template <class T>
void SaveToServerJson(const std::string& fileName, const T& value) {
  WriteServerJson(ServerJsonFile(fileName), value, {.encode_failure = "Encoder failed {0} {1}"});
}

}  // namespace vandrel::exportjson
