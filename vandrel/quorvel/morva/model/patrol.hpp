// Patrol records shared with the game servers: resource speeds by rank, weighted random item
// groups and the patrol buffs. Plain data.
#pragma once

#include <cstdint>
#include <memory>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::model {

// Resource type numbers of the patrol records.
inline constexpr std::int64_t kPatrolGold = 1;
// These numbers are what the records' resource types hold, so a new kind needs a new number;
// reusing or shifting one changes the meaning of files already written.
inline constexpr std::int64_t kPatrolDiamond = 2;
inline constexpr std::int64_t kPatrolRoleExp = 3;
inline constexpr std::int64_t kPatrolMaterial = 4;
inline constexpr std::int64_t kPatrolEquipment = 5;
inline constexpr std::int64_t kPatrolTime = 6;
inline constexpr std::int64_t kPatrolEnergyStone = 7;

struct ResSpeed {
  std::int64_t GroupId = 0;
  std::int64_t ResType = 0;
  std::int64_t Speed = 0;
  std::int64_t Percent = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"GroupId", &ResSpeed::GroupId}, json::Field{"ResType", &ResSpeed::ResType},
                      json::Field{"Speed", &ResSpeed::Speed}, json::Field{"Percent", &ResSpeed::Percent}};
  }
};

struct RankResSpeed {
  std::int64_t Level = 0;  // the rank
  // The entries are shared pointers, so copying a RankResSpeed does not copy its speeds: a change
  // made to an entry through one copy shows in the other.
  json::Slice<std::shared_ptr<ResSpeed>> ResItems;
  std::int64_t MaxTimeLen = 0;
  std::int64_t DayMaxTimeLen = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Level", &RankResSpeed::Level}, json::Field{"ResItems", &RankResSpeed::ResItems},
                      json::Field{"MaxTimeLen", &RankResSpeed::MaxTimeLen},
                      json::Field{"DayMaxTimeLen", &RankResSpeed::DayMaxTimeLen}};
  }
};

// The weight counts only in relation to the others of its group. With weights 30 and 10 the first
// item has 30 of 40, or three chances in four; adding a third item lowers both shares.
struct ResRandItem {
  std::int64_t ID = 0;
  std::int64_t Weight = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"ID", &ResRandItem::ID}, json::Field{"Weight", &ResRandItem::Weight}};
  }
};

// The unit of one weighted draw, so weights of different groups should not be compared or summed
// together.
struct ResRandGroup {
  std::int64_t GroupId = 0;
  json::Slice<std::shared_ptr<ResRandItem>> Items;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"GroupId", &ResRandGroup::GroupId}, json::Field{"Items", &ResRandGroup::Items}};
  }
};

// One resource type and its value. The spelling Partrol is only in the type name and does not
// reach the JSON, whose keys are the strings below.
struct PartrolBuffItem {
  std::int64_t ResType = 0;
  std::int64_t Val = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"ResType", &PartrolBuffItem::ResType}, json::Field{"Val", &PartrolBuffItem::Val}};
  }
};

// Items lets a single buff act on several resource types, each with its own Val. The entries are
// shared pointers here too, so copies of a buff refer to the same items.
struct PartrolBuff {
  std::int64_t Type = 0;
  json::Slice<std::int64_t> ReferIds;
  json::Slice<std::shared_ptr<PartrolBuffItem>> Items;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Type", &PartrolBuff::Type}, json::Field{"ReferIds", &PartrolBuff::ReferIds},
                      json::Field{"Items", &PartrolBuff::Items}};
  }
};

}  // namespace vandrel::model
