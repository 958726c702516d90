/*
 * Exports two prize tables that differ only in their key fields. Both go through FillPrize, which
 * works for any record with Materials and Equips, and each export builds its box index once for
 * all rows.
 */
#include "vandrel/exportjson/endless_prize.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/quorvel/morva/model/endless.hpp"

namespace vandrel::exportjson {

namespace {

// Direct rewards first, then the contents of the boxes the row names.
template <class Prize>
void FillPrize(const json::Slice<RewardTriple>& triples, const BoxIndex& boxes, Prize& out) {
  // Sorts the triples into materials, equipment and boxes; the boxes are not written themselves
  // but opened below.
  SplitResult s = getMaterialsPerType(triples);
  out.Materials = std::move(s.materials);
  out.Equips = std::move(s.equips);
  ExpandBoxes(s.boxes, boxes, out.Materials, out.Equips);
}

}  // namespace

void ExportEndlessLevelPrize(const std::string& path, const RewardBoxes& boxes) {
  json::Slice<MidEndlessLevelPrize> rows;
  ReadTable(path, rows);
  BoxIndex index(boxes);
  // Empty() instead of a default slice makes an empty table come out as [] and not null.
  auto out = json::Slice<model::EndlessLevelPrize>::Empty();
  out.reserve(rows.size());
  for (const auto& r : rows) {
    // The reference is used only until the next emplace_back.
    auto& p = out.emplace_back();
    p.ID = r.ID;
    p.Level = r.Level;
    FillPrize(r.Prize, index, p);
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

void ExportEndlessRankPrize(const std::string& path, const RewardBoxes& boxes) {
  json::Slice<MidEndlessRankPrize> rows;
  ReadTable(path, rows);
  BoxIndex index(boxes);
  auto out = json::Slice<model::EndlessRankPrize>::Empty();
  out.reserve(rows.size());
  for (const auto& r : rows) {
    auto& p = out.emplace_back();
    p.ID = r.ID;
    p.Min = r.Min;
    p.Max = r.Max;
    FillPrize(r.Prize, index, p);
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
