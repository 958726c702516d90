// The dealers: favourites with their premiums and the range of the number of goods, from the
// text cells of "dealer.json". Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidDealer {
  std::int64_t ID = 0;
  std::string Name;
  std::string Favorite;  // type numbers separated by ","
  std::string Premium;   // premiums separated by ","
  std::string GoodsNum;  // minimum and maximum separated by ","

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"dealer_id", &MidDealer::ID}, json::Field{"dealer_name", &MidDealer::Name},
                      json::Field{"favorite", &MidDealer::Favorite}, json::Field{"Premium", &MidDealer::Premium},
                      json::Field{"goods_num", &MidDealer::GoodsNum}};
  }
};

// The pieces of text between separators; an empty text is one empty piece.
std::vector<std::string_view> SplitCell(std::string_view text, char separator);
// Each piece as a decimal integer of at most 32 bits: 0 when it does not read, the nearest bound
// beyond them.
std::vector<std::int64_t> CellNumbers(std::string_view text, char separator);

// "dealer.json" into the server file of the same name. A goods count of fewer than two numbers is
// a fault; doubtful values are logged and kept.
void ExtractDealer(const std::string& path);

}  // namespace vandrel::exportjson
