/*
 * Adds up the role level costs so that each output row holds everything spent from the first row
 * to its own. Input order therefore decides the result: costs of 5x10, then 5x3 and 7x2, come out
 * as 5x10, then 5x13 and 7x2.
 */
#include "vandrel/exportjson/role_materials.hpp"

#include <unordered_map>

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/role.hpp"

namespace vandrel::exportjson {

void RoleAddupMaterials(const std::string& path) {
  json::Slice<MidRoleLevel> rows;
  ReadTable(path, rows);
  auto out = json::Slice<model::RoleAddupLevel>::Empty();
  out.reserve(rows.size());
  // totals in the order their items were first met
  json::Slice<std::array<std::int64_t, 2>> totals;
  std::unordered_map<std::int64_t, std::size_t> slot;
  for (const auto& r : rows) {
    for (const auto& pair : r.Cost) {
      std::int64_t id = At(pair, 0), count = At(pair, 1);
      // The size is taken before the push, so a new item's slot is the index it is about to get.
      auto [it, added] = slot.try_emplace(id, totals.size());
      if (added) totals.push_back({id, 0});
      auto& total = totals[it->second][1];
      total =
          static_cast<std::int64_t>(static_cast<std::uint64_t>(total) + static_cast<std::uint64_t>(count));  // wraps
    }
    out.push_back({.Level = r.Level, .Cost = totals, .Breach = r.Breach});
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
