// Gift packs as goods for the shop: daily and role gifts, newcomer gifts and the
// buy-once-get-three-days pack, each taking the goods type its gift centre page gives. Each
// reader returns its goods in file order and writes nothing. Runs on the export's task.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

using IntLists = json::Slice<json::Slice<std::int64_t>>;

struct MidGiftItem {
  std::int64_t ID = 0;
  std::int64_t Price = 0;
  IntLists Materials;  // [id, count] each
  std::int64_t Limit = 0;
  std::string StartTime;
  std::string EndTime;
  std::int64_t Show = 0;
  std::int64_t Type = 0;
  std::int64_t PlatGroup = 0;
  json::Slice<std::int64_t> GiftGroup;

  static constexpr auto JsonFields() {
    using G = MidGiftItem;
    return std::tuple{json::Field{"gift_id", &G::ID},
                      json::Field{"gift_price", &G::Price},
                      json::Field{"gift_award", &G::Materials},
                      json::Field{"gift_limit", &G::Limit},
                      json::Field{"gift_start_time", &G::StartTime},
                      json::Field{"gift_end_time", &G::EndTime},
                      json::Field{"show_or_not", &G::Show},
                      json::Field{"type", &G::Type},
                      json::Field{"platformGroupId", &G::PlatGroup},
                      json::Field{"giftGroup", &G::GiftGroup}};
  }
};

struct MidNewerItem {
  std::int64_t ID = 0;
  std::int64_t Price = 0;
  IntLists Materials;  // [kind, id, count] each
  std::int64_t Limit = 0;
  std::int64_t Level = 0;

  static constexpr auto JsonFields() {
    using N = MidNewerItem;
    return std::tuple{json::Field{"gift_id", &N::ID}, json::Field{"gift_price", &N::Price},
                      json::Field{"gift_award", &N::Materials}, json::Field{"gift_limit", &N::Limit},
                      json::Field{"level_limit", &N::Level}};
  }
};

struct SpecialGift {
  std::int64_t ID = 0;
  std::int64_t Price = 0;
  IntLists Materials;  // [id, count] each; an equipment id stands for count copies
  std::int64_t MaxLevel = 0;

  static constexpr auto JsonFields() {
    using S = SpecialGift;
    return std::tuple{json::Field{"gift_id", &S::ID}, json::Field{"gift_price", &S::Price},
                      json::Field{"gift_award1", &S::Materials}, json::Field{"maxLevel", &S::MaxLevel}};
  }
};

// Unix seconds of a goods time text of table (a base name) read in the local zone: 0 for an
// empty text; a text that does not read is logged and gives the zero time.
std::int64_t GoodsTime(const std::string& text, std::string_view table);

// Daily and role gifts: shown rows only; a row's own "type" wins over typ.
model::GoodsList ExtractGiftGoods(const std::string& filePath, std::int64_t typ);
model::GoodsList ExtractNewerGift(const std::string& filePath, std::int64_t typ);
model::GoodsList ExtractSpecialGift(const std::string& filePath, std::int64_t typ);

}  // namespace vandrel::exportjson
