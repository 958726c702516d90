// Reward triples [kind, id, count] (kind 0 item, 1 equipment, 2 reward box), the rows of the
// reward box table that the box step hands to the converters that expand boxes, the two ways of
// splitting triples and the one-level box expansion. Plain data and pure functions, apart from
// the box table's reader; not shared between threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

// Read into exactly three numbers: short arrays are zero-filled, longer ones cut.
using RewardTriple = std::array<std::int64_t, 3>;

struct MidRewardBox {
  std::int64_t ID = 0;
  json::Slice<RewardTriple> Prize;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"ID", &MidRewardBox::ID}, json::Field{"RewardList", &MidRewardBox::Prize}};
  }
};

using RewardBoxes = json::Slice<MidRewardBox>;

inline constexpr std::int64_t kRewardItem = 0;
inline constexpr std::int64_t kRewardEquipment = 1;
inline constexpr std::int64_t kRewardBox = 2;

// Triples split by kind, in their order; every split makes new records. Lists that received
// nothing stay nil.
struct SplitResult {
  model::Materials materials;
  model::Ids equips;  // one per copy
  model::Ids boxes;   // one per copy
};

// The box table's rows in file order; none when it cannot be read.
RewardBoxes ExportRewardBox(const std::string& path);

SplitResult getMaterialsPerType(const json::Slice<RewardTriple>& triples);
SplitResult getMaterialsPoss(const RewardTriple& triple);

// The boxes by id: the first box of an id in file order is the one used.
class BoxIndex {
 public:
  explicit BoxIndex(const RewardBoxes& boxes);
  const MidRewardBox* Find(std::int64_t id) const;

 private:
  std::unordered_map<std::int64_t, const MidRewardBox*> by_id_;
};

// The box's items and equipment behind what materials and equips hold; boxes inside it add
// nothing.
void AppendContents(const MidRewardBox& box, model::Materials& materials, model::Ids& equips);

// The contents of each box id (repeats included) behind what materials and equips hold; boxes
// inside a box and ids that no box carries add nothing.
void ExpandBoxes(const model::Ids& box_ids, const BoxIndex& boxes, model::Materials& materials, model::Ids& equips);

}  // namespace vandrel::exportjson
