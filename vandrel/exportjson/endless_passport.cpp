/*
 * Builds the passport levels in table order, summing up the experience and resolving the three
 * reward tiers through one shared box index.
 */
#include "vandrel/exportjson/endless_passport.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/quorvel/morva/model/endless.hpp"

namespace vandrel::exportjson {

namespace {

model::EndlessPassAwardData Tier(const RewardTriple& triple, const BoxIndex& boxes) {
  SplitResult s = getMaterialsPoss(triple);
  model::EndlessPassAwardData out{std::move(s.materials), std::move(s.equips)};
  // Appends to the lists already moved into out, so this has to follow the line above; s.boxes was
  // not moved and is still intact.
  ExpandBoxes(s.boxes, boxes, out.Materials, out.Equips);
  return out;
}

}  // namespace

void ExtractEndlessPassportList(const std::string& path, const RewardBoxes& boxes) {
  json::Slice<MidEndlessPass> rows;
  loadJsonFile(path, rows);
  BoxIndex index(boxes);
  json::Slice<model::EndlessPassAward> out;
  out.reserve(rows.size());
  std::int64_t need = 0;
  for (const auto& r : rows) {
    // Rows must be in level order: needs of 100, 200 and 300 give 100, 300 and 600.
    need += r.NeedExp;
    out.push_back({r.ID, need, Tier(r.Ordinary, index), Tier(r.Middle, index), Tier(r.Senior, index)});
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out,
                  {.encode_failure = "EndlessPass Encoder failed {1}", .success = "EndlessPass Encoder success"});
}

}  // namespace vandrel::exportjson
