/*
 * Reads the box rows and writes one server record for each, in file order.
 */
#include "vandrel/exportjson/curio_box.hpp"

#include "vandrel/exportjson/curio_items.hpp"
#include "vandrel/exportjson/frame.hpp"

namespace vandrel::exportjson {

void ExtractCurioBox(const std::string& path) {
  json::Slice<MidCurioBox> rows;
  ReadTable(path, rows);
  json::Slice<model::CurioBox> boxes;
  boxes.reserve(rows.size());
  // The count is the cool-down divided by the opening time: 3600 and 600 give 6. An item list not
  // exactly two long yields no material.
  for (const auto& r : rows)
    boxes.push_back(
        {r.Type, r.EnergyCost, Divide(r.CD, r.TimeCost), r.CD, ExactPair(r.Material), ExactPair(r.SpeedCost)});
  WriteServerJson(ServerJsonFile(fs::Base(path)), boxes);
}

}  // namespace vandrel::exportjson
