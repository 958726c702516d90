// The PVP ranking rewards as the game servers read them: a band of ranks and its items and
// equipment. Plain data.
#pragma once

#include <cstdint>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::model {

struct PVPRankPrize {
  std::int64_t Type = 0;
  std::int64_t Min = 0;  // best rank of the band
  std::int64_t Max = 0;  // worst rank of the band
  model::Materials Materials;
  Ids Equips;

  static constexpr auto JsonFields() {
    using P = PVPRankPrize;
    return std::tuple{json::Field{"Type", &P::Type}, json::Field{"Min", &P::Min}, json::Field{"Max", &P::Max},
                      json::Field{"Materials", &P::Materials}, json::Field{"Equips", &P::Equips}};
  }
};

}  // namespace vandrel::model
