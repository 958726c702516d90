// The pass activities and their reward levels: the VIP purchase rewards as items, and each
// level's free and VIP track with reward boxes opened in place. Both tables must exist: without
// them the export ends. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/exportjson/reward_box.hpp"
#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

using IntLists = json::Slice<json::Slice<std::int64_t>>;

struct PassItem {
  std::int64_t Id = 0;
  json::Slice<std::int64_t> ActivityTime;
  IntLists BuyVIPReward;  // [item id, count, ...]
  std::int64_t RewardId = 0;
  model::Materials BuyVIPPrize;

  static constexpr auto JsonFields() {
    using P = PassItem;
    return std::tuple{json::Field{"id", &P::Id}, json::Field{"activityTime", &P::ActivityTime},
                      json::Field{"buyVIPReward", &P::BuyVIPReward}, json::Field{"rewardId", &P::RewardId},
                      json::Field{"buyVIPPrize", &P::BuyVIPPrize}};
  }
};

struct PassPrize {
  model::Ids Equips;
  model::Materials Materials;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Equips", &PassPrize::Equips}, json::Field{"Materials", &PassPrize::Materials}};
  }
};

struct PassRewardItem {
  std::int64_t RewardId = 0;
  std::int64_t Level = 0;
  std::int64_t Progress = 0;
  IntLists FreeReward;  // reward entries [kind, id, count]
  IntLists VIPReward;
  PassPrize FreePrize;
  PassPrize VIPPrize;

  static constexpr auto JsonFields() {
    using R = PassRewardItem;
    return std::tuple{json::Field{"rewardId", &R::RewardId},   json::Field{"level", &R::Level},
                      json::Field{"Progress", &R::Progress},   json::Field{"freeReward", &R::FreeReward},
                      json::Field{"VIPReward", &R::VIPReward}, json::Field{"freePrize", &R::FreePrize},
                      json::Field{"vipPrize", &R::VIPPrize}};
  }
};

// Reward group -> level -> reward level.
using PassRewards = json::Map<std::int64_t, json::Map<std::int64_t, PassRewardItem>>;

// "Pass.json" and "PassReward.json" into the server files of the same names.
void ExtractPass(const std::string& passPath, const std::string& rewardPath, const RewardBoxes& boxes);
// The item with both prizes built from its tracks; a box of the track that no box carries is
// logged once per copy.
PassRewardItem withPassBox(PassRewardItem item, const BoxIndex& boxes);

}  // namespace vandrel::exportjson
