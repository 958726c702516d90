/*
 * Regroups the flat weight columns of each row into a list of quality and weight pairs and writes
 * one level per row, in row order, to the server file.
 */
#include "vandrel/exportjson/equip_box_quality.hpp"

#include <array>

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/quorvel/morva/model/equip_box.hpp"

namespace vandrel::exportjson {

void ExportEquipBoxQuality(const std::string& path) {
  using Q = MidEquipBoxQuality;
  // quality type i + 1
  static constexpr std::array<std::int64_t Q::*, 13> kWeights = {
      &Q::Weight1, &Q::Weight2, &Q::Weight3,  &Q::Weight4,  &Q::Weight5,  &Q::Weight6, &Q::Weight7,
      &Q::Weight8, &Q::Weight9, &Q::Weight10, &Q::Weight11, &Q::Weight12, &Q::Weight13};
  json::Slice<Q> rows;
  ReadTable(path, rows);
  auto out = json::Slice<model::EquipBoxQualityLevel>::Empty();
  out.reserve(rows.size());
  for (const auto& r : rows) {
    auto& level = out.emplace_back();
    level.BoxType = r.BoxType;
    level.Level = r.Grade;
    // A weight of 0 gives no entry, so the length of Boxs varies from row to row.
    if (r.MaterialWeight != 0) level.Boxs.push_back({model::kMaterialQuality, r.MaterialWeight});
    // The position in kWeights decides the quality type: a Weight3 of 50 sits at i = 2 and becomes
    // {3, 50}.
    for (std::size_t i = 0; i < kWeights.size(); ++i)
      if (r.*kWeights[i] != 0) level.Boxs.push_back({static_cast<std::int64_t>(i + 1), r.*kWeights[i]});
    level.Guarded = r.GuardQuality;
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
