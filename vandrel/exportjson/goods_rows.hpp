// What the converters that turn design rows into shop goods share: the price item (the id of a
// goods record's single cost entry, chosen from a row's price type or get type) and the loop
// that reads a table and makes one shared goods record per row. Runs on the export's task.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/json/containers.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

// Whether price type 8 is known (item 1001) or, like any unknown type, costs item 0.
enum class PriceTypes { kWithType8, kWithoutType8 };

constexpr std::int64_t PriceItem(std::int64_t type, PriceTypes known) {
  switch (type) {
    case 2:
    case 3:
      return 1010;
    case 6:
      return 1002;
    case 8:
      return known == PriceTypes::kWithType8 ? 1001 : 0;
    default:
      return 0;
  }
}

// The table's rows (those that fail to read are used as far as they read) in file order, each
// made into a goods record by fill(row, goods); a row for which fill answers false is left out.
template <class Row, class Fill>
model::GoodsList GoodsFromRows(const std::string& path, const ReadMessages& m, Fill fill) {
  json::Slice<Row> rows;
  ReadTable(path, rows, m);
  model::GoodsList goods;
  goods.reserve(rows.size());
  for (const Row& r : rows) {
    auto g = std::make_shared<model::SalesGoods>();
    if (fill(r, *g)) goods.push_back(std::move(g));
  }
  return goods;
}

}  // namespace vandrel::exportjson
