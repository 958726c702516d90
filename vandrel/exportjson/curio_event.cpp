/*
 * Writes the events together with their rewards as one server file. The reward rows are grouped by
 * level through a map of pointers into the result list.
 */
#include "vandrel/exportjson/curio_event.hpp"

#include <unordered_map>

#include "vandrel/exportjson/curio_items.hpp"
#include "vandrel/exportjson/frame.hpp"

namespace vandrel::exportjson {

void ExtractCurioEvent(const std::string& path, const std::string& rewardPath) {
  json::Slice<model::CurioEventItem> rows;
  ReadTable(path, rows);
  model::CurioEvents out;
  for (auto& r : rows) out.Events.push_back(std::make_shared<model::CurioEventItem>(std::move(r)));
  // Runs before the write, so a fault in the reward table leaves the event file unwritten.
  out.Rewards = ExtractCurioEventReward(rewardPath);
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

json::Slice<std::shared_ptr<model::EventLevelReward>> ExtractCurioEventReward(const std::string& path) {
  json::Slice<MidEventReward> rows;
  ReadTable(path, rows);
  json::Slice<std::shared_ptr<model::EventLevelReward>> levels;
  std::unordered_map<std::int64_t, model::EventLevelReward*> by_level;
  for (const auto& r : rows) {
    auto item = std::make_shared<model::EventRewardItem>();
    item->Weight = r.Weight;
    for (const auto& i : r.Items) item->Materials.push_back(LeadingPair(i));
    // A level seen for the first time gets a null pointer here, which the next check replaces with
    // a new group. Rows of levels 2, 1, 2 give group 2 with two items, then group 1 with one.
    auto& level = by_level[r.Level];
    if (!level) {
      levels.push_back(std::make_shared<model::EventLevelReward>(model::EventLevelReward{r.Level, {}}));
      level = levels.back().get();
    }
    level->Items.push_back(std::move(item));
  }
  return levels;
}

}  // namespace vandrel::exportjson
