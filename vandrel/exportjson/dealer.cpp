/*
 * Reads the dealers' text cells and writes one record per row in file order. SplitCell cuts a
 * cell, CellNumbers turns the pieces into numbers, and ExtractDealer pairs them up and checks
 * them.
 */
#include "vandrel/exportjson/dealer.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/strconv/strconv.hpp"
#include "vandrel/platform/textform/textform.hpp"
#include "vandrel/quorvel/log/log.hpp"
#include "vandrel/quorvel/morva/model/dealer.hpp"

namespace vandrel::exportjson {

// The pieces are views into text, which must outlive them. "5,,7" gives "5", an empty piece and
// "7"; a trailing separator adds an empty last piece.
std::vector<std::string_view> SplitCell(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t at = text.find(separator);
    // Without a further separator the length is npos, which takes the whole rest.
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

std::vector<std::int64_t> CellNumbers(std::string_view text, char separator) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min(),
                         kMax = std::numeric_limits<std::int32_t>::max();
  std::vector<std::int64_t> numbers;
  for (auto piece : SplitCell(text, separator)) {
    auto n = strconv::ParseInt(piece);
    // A piece that is no number becomes 0 and keeps its place, so later numbers do not shift;
    // 3000000000 becomes 2147483647.
    numbers.push_back(n.status == strconv::Status::kSyntax ? 0 : std::clamp(n.value, kMin, kMax));
  }
  return numbers;
}

void ExtractDealer(const std::string& path) {
  json::Slice<MidDealer> rows;
  ReadTable(path, rows);
  auto dealers = json::Slice<model::DealerCfg>::Empty();
  dealers.reserve(rows.size());
  for (const auto& r : rows) {
    model::DealerCfg d{r.ID, r.Name, {}, {}};
    auto goods = CellNumbers(r.GoodsNum, ',');
    d.GoodsNum = {At(goods, 0), At(goods, 1)};
    auto premiums = CellNumbers(r.Premium, ',');
    auto types = CellNumbers(r.Favorite, ',');
    for (std::size_t k = 0; k < types.size(); ++k) {
      // Pairing is by position and the types set the length: types "1,2,3" with premiums "10,20"
      // give the third a premium of 0, which is logged, while surplus premiums are dropped.
      auto f = std::make_shared<model::Favorite>(model::Favorite{types[k], k < premiums.size() ? premiums[k] : 0});
      if (f->Type <= 0 || f->Premium <= 0) log::Errorf("found dealer error {}", textform::Text(*f));
      d.Favorite.push_back(std::move(f));
    }
    auto [min, max] = d.GoodsNum;
    // Equal bounds pass, so "3,3" is accepted as a fixed count.
    if (d.ID <= 0 || max < min || min <= 0) log::Errorf("found dealer error {}", textform::Text(d));
    dealers.push_back(std::move(d));
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), dealers);
}

}  // namespace vandrel::exportjson
