/*
 * Copies the equipment box levels row by row to the server file. NeedEXP is passed on as it
 * stands, not summed up over the grades.
 */
#include "vandrel/exportjson/equip_box_develop.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/quorvel/morva/model/equip_box.hpp"

namespace vandrel::exportjson {

void ExportMidEquipBoxDevelop(const std::string& path) {
  json::Slice<MidEquipBoxDevelop> rows;
  ReadTable(path, rows);
  auto out = json::Slice<model::EquipBoxExpLevel>::Empty();
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r.BoxType, r.Grade, r.NeedEXP});
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
