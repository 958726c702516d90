// The gift centre's pages and the look-up of a page's gift type by its title, which the gift
// converters take as their goods type. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct GiftCenterItem {
  std::int64_t ID = 0;
  std::int64_t Type = 0;
  std::string Title;
  std::string St;
  std::string Et;
  std::int64_t Level = 0;

  static constexpr auto JsonFields() {
    using G = GiftCenterItem;
    return std::tuple{json::Field{"page_id", &G::ID},        json::Field{"gift_type", &G::Type},
                      json::Field{"page_content", &G::Title}, json::Field{"page_starttime", &G::St},
                      json::Field{"page_endtime", &G::Et},    json::Field{"level_limit", &G::Level}};
  }
};

using GiftCenterItems = json::Slice<GiftCenterItem>;

// The pages of "Giftcenter.json" in file order; writes nothing.
GiftCenterItems ExtractGiftCenter(const std::string& filePath);

// The gift type of the first page titled exactly so, else 0 after an error line.
std::int64_t GetDailyGiftType(const GiftCenterItems& gifts);
std::int64_t GetRoleGiftType(const GiftCenterItems& gifts);
std::int64_t GetGiftType(const GiftCenterItems& gifts, std::string_view title);

}  // namespace vandrel::exportjson
