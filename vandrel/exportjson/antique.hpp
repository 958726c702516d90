// The antique parts and the link from each part to the part one level higher. Runs on the
// export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidCurioPart {
  std::int64_t Id = 0;
  std::int64_t Type = 0;
  std::int64_t Level = 0;
  std::int64_t IsCombine = 0;
  json::Slice<std::int64_t> Price;
  std::string Probability;  // a decimal number as text

  static constexpr auto JsonFields() {
    using P = MidCurioPart;
    return std::tuple{
        json::Field{"antiques_id", &P::Id},       json::Field{"antiques_type", &P::Type},
        json::Field{"antiques_level", &P::Level}, json::Field{"is_synthesis", &P::IsCombine},
        json::Field{"price", &P::Price},          json::Field{"synthetiseRewardProbability", &P::Probability}};
  }
};

// "antique.json" into the server file of the same name; a probability that is no number ends
// the export.
void ExtractAntique(const std::string& path);

}  // namespace vandrel::exportjson
