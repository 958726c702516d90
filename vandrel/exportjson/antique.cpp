#include "vandrel/exportjson/antique.hpp"

#include <map>
#include <utility>

#include "vandrel/exportjson/curio_items.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"

namespace vandrel::exportjson {

void ExtractAntique(const std::string& path) {
  json::Slice<MidCurioPart> rows;
  ReadTable(path, rows);
  json::Slice<model::CurioPart> parts;
  parts.reserve(rows.size());
  std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> first_of;  // (type, level) -> first part
  for (const auto& r : rows) {
    first_of.try_emplace({r.Type, r.Level}, parts.size());
    parts.push_back({r.Id, r.Type, r.Level, r.IsCombine, string2Float(r.Probability), ExactPair(r.Price), 0});
  }
  for (auto& p : parts) {
    auto next = first_of.find({p.Type, p.Level + 1});
    if (next != first_of.end() && parts[next->second].Id != 0) p.NextLevelId = parts[next->second].Id;
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), parts);
}

}  // namespace vandrel::exportjson
