/*
 * Collects the random item rows into one record per group and writes the groups as a list.
 */
#include "vandrel/exportjson/patrol_rand_item.hpp"

#include <memory>
#include <unordered_map>

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/quorvel/morva/model/patrol.hpp"

namespace vandrel::exportjson {

void ExportPatrolRandItem(const std::string& path) {
  json::Slice<MidResRandItem> rows;
  ReadTable(path, rows);
  json::Slice<std::shared_ptr<model::ResRandGroup>> groups;
  std::unordered_map<std::int64_t, model::ResRandGroup*> by_id;
  for (const auto& r : rows) {
    // A new id yields a null slot, filled through this reference. The stored pointer stays valid
    // as groups grows, because the list moves shared pointers and not the records. Group ids 2, 1,
    // 2 give group 2 with two items, then group 1.
    auto& group = by_id[r.GroupId];
    if (!group) {
      groups.push_back(std::make_shared<model::ResRandGroup>(model::ResRandGroup{r.GroupId, {}}));
      group = groups.back().get();
    }
    group->Items.push_back(std::make_shared<model::ResRandItem>(model::ResRandItem{r.ID, r.Weight}));
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), groups);
}

}  // namespace vandrel::exportjson
