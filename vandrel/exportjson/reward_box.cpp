/*
 * Sorts reward triples by kind into separate lists and opens boxes through an index from box id to
 * table row. Callers that open boxes split first and then pass on the box ids; the contents go
 * through the same splitter.
 */
#include "vandrel/exportjson/reward_box.hpp"

#include "vandrel/exportjson/frame.hpp"

namespace vandrel::exportjson {

namespace {

void Split(const RewardTriple& t, SplitResult& out) {
  auto [kind, id, count] = t;
  switch (kind) {
    case kRewardItem:
      out.materials.push_back({id, count});
      break;
    case kRewardEquipment:
      for (std::int64_t i = 0; i < count; ++i) out.equips.push_back(id);
      break;
    case kRewardBox:
      for (std::int64_t i = 0; i < count; ++i) out.boxes.push_back(id);
      break;
    // A triple of another kind is dropped without a log entry.
    default:
      break;
  }
}

}  // namespace

RewardBoxes ExportRewardBox(const std::string& path) {
  RewardBoxes boxes;
  ReadTable(path, boxes);
  return boxes;
}

SplitResult getMaterialsPerType(const json::Slice<RewardTriple>& triples) {
  SplitResult out;
  for (const auto& t : triples) Split(t, out);
  return out;
}

SplitResult getMaterialsPoss(const RewardTriple& triple) {
  SplitResult out;
  Split(triple, out);
  return out;
}

BoxIndex::BoxIndex(const RewardBoxes& boxes) {
  by_id_.reserve(boxes.size());
  // The index stores pointers into boxes, so that list must outlive it and must not grow
  // meanwhile. try_emplace leaves an existing id alone, which makes the first row win.
  for (const auto& b : boxes) by_id_.try_emplace(b.ID, &b);
}

const MidRewardBox* BoxIndex::Find(std::int64_t id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

void AppendContents(const MidRewardBox& box, model::Materials& materials, model::Ids& equips) {
  // inside.boxes is not followed, so a box that lists itself cannot cause endless expansion.
  SplitResult inside = getMaterialsPerType(box.Prize);
  for (auto& m : inside.materials) materials.push_back(m);
  for (auto e : inside.equips) equips.push_back(e);
}

void ExpandBoxes(const model::Ids& box_ids, const BoxIndex& boxes, model::Materials& materials, model::Ids& equips) {
  for (std::int64_t id : box_ids)
    if (const MidRewardBox* box = boxes.Find(id)) AppendContents(*box, materials, equips);
}

}  // namespace vandrel::exportjson
