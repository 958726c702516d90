/*
 * Turns the divination settings table into one server object rather than an array: only rows[0] is
 * read, later rows are ignored, and the file is written even when the table is empty.
 */
#include "vandrel/exportjson/divination_base.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/quorvel/morva/model/talent.hpp"

namespace vandrel::exportjson {

void ExportDivinationBase(const std::string& path) {
  json::Slice<MidDivinationBase> rows;
  ReadTable(path, rows);
  model::DivinationBase out;
  if (!rows.empty()) {
    const MidDivinationBase& r = rows[0];
    out = {.Cost = {r.Cost[0], r.Cost[1]}, .AccCost = r.AccCost, .MaxCost = r.MaxCost};
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
