// The antique exchange: goods with their prices by purchase. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidCurioExchange {
  std::int64_t Id = 0;
  json::Slice<std::int64_t> Material;
  std::int64_t Weight = 0;
  std::int64_t Count = 0;
  std::int64_t MinLevel = 0;

  static constexpr auto JsonFields() {
    using E = MidCurioExchange;
    return std::tuple{json::Field{"number", &E::Id}, json::Field{"goods", &E::Material},
                      json::Field{"weight", &E::Weight}, json::Field{"count", &E::Count},
                      json::Field{"minShowLevel", &E::MinLevel}};
  }
};

struct MidCurioExchangePrice {
  std::int64_t Id = 0;
  std::int64_t Times = 0;
  json::Slice<std::int64_t> Price;

  static constexpr auto JsonFields() {
    using P = MidCurioExchangePrice;
    return std::tuple{json::Field{"number", &P::Id}, json::Field{"times", &P::Times}, json::Field{"price", &P::Price}};
  }
};

// "antiqueExchange.json" and the prices of "antiqueExchangePrice.json" into the server file
// "antiqueExchange.json". Goods or a price of fewer than two numbers are a fault.
void ExtractCurioExchange(const std::string& path, const std::string& pricePath);
// The price rows in file order.
json::Slice<MidCurioExchangePrice> ExtractCurioExchangePrice(const std::string& path);

}  // namespace vandrel::exportjson
