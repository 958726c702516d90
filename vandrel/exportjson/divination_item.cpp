/*
 * Joins two design tables by buff id: the buffs are indexed first, then the entries are walked in
 * table order and each match becomes one flat record with the entry's chances and the buff's
 * values.
 */
#include "vandrel/exportjson/divination_item.hpp"

#include <unordered_map>

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/quorvel/morva/model/talent.hpp"

namespace vandrel::exportjson {

void ExportDivinationItem(const std::string& itemPath, const std::string& buffPath) {
  json::Slice<MidDivinationItems> entries;
  ReadTable(itemPath, entries);
  json::Slice<MidDivinationBuffs> buffs = LoadBufFile(buffPath);
  std::unordered_map<std::int64_t, const MidDivinationBuffs*> buffOf;  // the first buff of each id
  // The map points into buffs, which must not change afterwards. try_emplace keeps what is there,
  // so of two buffs with ID 5 the earlier one wins.
  for (const auto& b : buffs) buffOf.try_emplace(b.ID, &b);

  // Default-constructed rather than Empty(), so no matches give null instead of [].
  json::Slice<model::DivinationItems> out;
  for (const auto& e : entries) {
    auto it = buffOf.find(e.BuffId);
    if (it == buffOf.end()) {
      log::Warnf("find buf error. {}", e.BuffId);
      continue;
    }
    const MidDivinationBuffs& b = *it->second;
    out.push_back({.ID = e.ID,
                   .BuffId = e.BuffId,
                   .FirstChance = e.FirstChance,
                   .OrdinaryChance = e.OrdinaryChance,
                   .Type = b.Type,
                   .GainValue = b.GainValue,
                   .TimeLen = b.TimeLen,
                   .AddTimeLen = b.AddTimeLen,
                   .MaxAddCount = b.MaxAddCount});
  }
  WriteServerJson(ServerJsonFile("DivinationItems.json"), out);
}

}  // namespace vandrel::exportjson
