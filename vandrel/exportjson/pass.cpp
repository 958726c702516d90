/*
 * Builds the server files of the pass activities and their reward levels. ExtractPass loads both
 * tables, turns the purchase rewards into items, and sends each reward row through withPassBox,
 * which has TrackPrize expand the free and the VIP track separately. The finished levels are keyed
 * by reward group and then by level.
 */
#include "vandrel/exportjson/pass.hpp"

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

namespace {

// Entries in order, box contents at the place of the box entry.
PassPrize TrackPrize(const IntLists& track, const BoxIndex& boxes) {
  PassPrize prize;
  for (const auto& entry : track) {
    if (entry.empty()) continue;
    switch (entry[0]) {
      case kRewardItem:
        prize.Materials.push_back({At(entry, 1), At(entry, 2)});
        break;
      case kRewardEquipment:
        // Equipment has no count in the prize, so the id is repeated: id 301 with count 2 is
        // pushed twice, and a count of 0 or less adds nothing.
        for (std::int64_t i = 0, id = At(entry, 1), n = At(entry, 2); i < n; ++i) prize.Equips.push_back(id);
        break;
      case kRewardBox:
        // The box is looked up and its contents appended once per copy, so two copies give the
        // contents twice.
        for (std::int64_t i = 0, id = At(entry, 1), n = At(entry, 2); i < n; ++i) {
          if (const MidRewardBox* box = boxes.Find(id))
            AppendContents(*box, prize.Materials, prize.Equips);
          else
            log::Warnf("withPassBox box == nil,award[1]:{}", id);
        }
        break;
      default:
        break;
    }
  }
  return prize;
}

}  // namespace

// Takes the item by value and fills only the two prizes, so the raw tracks stay in the record and
// are written out beside them.
PassRewardItem withPassBox(PassRewardItem item, const BoxIndex& boxes) {
  item.FreePrize = TrackPrize(item.FreeReward, boxes);
  item.VIPPrize = TrackPrize(item.VIPReward, boxes);
  return item;
}

void ExtractPass(const std::string& passPath, const std::string& rewardPath, const RewardBoxes& boxes) {
  json::Slice<PassItem> passes;
  json::Slice<PassRewardItem> rewards;
  // Both tables are loaded before anything is written, so a failed load leaves neither server file
  // half of a new pair.
  loadLoadPassFile(passPath, passes);
  loadLoadPassFile(rewardPath, rewards);
  for (auto& p : passes)
    for (const auto& r : p.BuyVIPReward) p.BuyVIPPrize.push_back({At(r, 0), At(r, 1)});
  BoxIndex index(boxes);
  auto groups = PassRewards::Empty();
  for (auto& r : rewards) {
    auto& levels = groups[r.RewardId];
    // The key is copied out first because the next statement moves the row away. A later row with
    // the same group and level replaces the earlier one.
    std::int64_t level = r.Level;
    levels.insert_or_assign(level, withPassBox(std::move(r), index));
  }
  WriteServerJson(ServerJsonFile(fs::Base(passPath)), passes,
                  {.encode_failure = "ExtractPass passPath Encoder failed {1}", .success = ""});
  WriteServerJson(ServerJsonFile(fs::Base(rewardPath)), groups,
                  {.encode_failure = "ExtractPass rewardPath Encoder failed {1}", .success = ""});
}

}  // namespace vandrel::exportjson
