/*
 * Builds one output row per table row, with one award for each entry of its reward list, in list
 * order. An entry is split by kind first, then its boxes are replaced by what they contain.
 */
#include "vandrel/exportjson/process_award.hpp"

#include "vandrel/exportjson/frame.hpp"

namespace vandrel::exportjson {

void ExtractProcessAward(const std::string& path, const RewardBoxes& boxes) {
  json::Slice<MidProcessAward> rows;
  ReadTable(path, rows);
  BoxIndex index(boxes);
  auto out = json::Slice<ProcessAward>::Empty();
  out.reserve(rows.size());
  for (const auto& r : rows) {
    auto& p =
        out.emplace_back(ProcessAward{r.ID, r.Chapter, r.Difficulty, r.Process, json::Slice<AwardMaterial>::Empty()});
    for (std::size_t i = 0; i < r.Awards.size(); ++i) {
      auto [unused, kind, id, count] = r.Awards[i];
      SplitResult s = getMaterialsPoss({kind, id, count});
      AwardMaterial& a = p.Awards.emplace_back(
          AwardMaterial{static_cast<std::int64_t>(i), std::move(s.materials), std::move(s.equips)});
      // For a box entry both lists are still empty here, so they end up with just the boxes'
      // contents.
      ExpandBoxes(s.boxes, index, a.Materials, a.Equips);
    }
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
