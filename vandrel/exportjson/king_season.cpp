/*
 * Turns the per-wave raises of the season table into running totals and writes the waves out in
 * file order. The totals are kept across loop turns, so the result depends on the row order.
 */
#include "vandrel/exportjson/king_season.hpp"

#include <array>

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"

namespace vandrel::exportjson {

void ExtractKingSeason(const std::string& path) {
  using W = model::MasterMonsterWave;
  static constexpr std::array<std::int64_t W::*, 9> kLevels = {
      &W::HpLevel,          &W::AtkLevel,        &W::EleAtklevel,     &W::GoldEleDefLevel, &W::WoodEleDefLevel,
      &W::WaterEleDefLevel, &W::FireEleDefLevel, &W::SoilEleDefLevel, &W::EleIncLevel};
  json::Slice<MidGrandmaster> rows;
  loadJsonFile(path, rows);
  json::Slice<W> waves;
  waves.reserve(rows.size());
  std::array<std::int64_t, 9> sums{};
  std::int64_t previous = 0;
  for (auto& r : rows) {
    // a run of consecutive rows of one level sums its raises
    if (r.LevelId != previous) sums = {};
    // Adds the raise to the running sum, then stores that sum back in the row: raises 10, 20, 30
    // of one level become 10, 30, 60. Rows of levels 1, 2, 1 start afresh at the third row.
    for (std::size_t i = 0; i < kLevels.size(); ++i) r.*kLevels[i] = sums[i] += r.*kLevels[i];
    previous = r.LevelId;
    waves.push_back(std::move(r));
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), waves,
                  {.encode_failure = "KingSeason Encoder failed {1}", .success = "KingSeason Encoder success"});
}

}  // namespace vandrel::exportjson
