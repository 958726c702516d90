/*
 * Joins the goods with their prices by number and writes the goods in file order, each with its
 * prices in the order of the price table.
 */
#include "vandrel/exportjson/curio_exchange.hpp"

#include <unordered_map>
#include <vector>

#include "vandrel/exportjson/curio_items.hpp"
#include "vandrel/exportjson/frame.hpp"

namespace vandrel::exportjson {

void ExtractCurioExchange(const std::string& path, const std::string& pricePath) {
  json::Slice<MidCurioExchange> rows;
  ReadTable(path, rows);
  json::Slice<model::CurioExchange> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r.Id, r.Weight, r.Count, r.MinLevel, LeadingPair(r.Material), {}});
  // Goods may share a number, hence a list for each. The pointers lead into out, which must not
  // grow from here on.
  std::unordered_map<std::int64_t, std::vector<model::CurioExchange*>> by_number;
  for (auto& e : out) by_number[e.Id].push_back(&e);
  for (const auto& p : ExtractCurioExchangePrice(pricePath)) {
    // Built before the lookup, so a price that is too short is a fault even when no goods carry
    // its number.
    auto price = std::make_shared<model::CurioExchangePrice>(model::CurioExchangePrice{p.Times, LeadingPair(p.Price)});
    auto it = by_number.find(p.Id);
    if (it == by_number.end()) continue;  // a price of no goods
    // Goods of the same number share one price object.
    for (auto* e : it->second) e->Prices.push_back(price);
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

json::Slice<MidCurioExchangePrice> ExtractCurioExchangePrice(const std::string& path) {
  json::Slice<MidCurioExchangePrice> rows;
  ReadTable(path, rows);
  return rows;
}

}  // namespace vandrel::exportjson
