/*
 * Reads the activity table, converts the start and end texts of its first row and writes them with
 * the costs and items as one record.
 */
#include "vandrel/exportjson/tomb_sweep.hpp"

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/timefmt/timefmt.hpp"
#include "vandrel/quorvel/log/log.hpp"
#include "vandrel/quorvel/morva/model/festival.hpp"

namespace vandrel::exportjson {

void ExportTombSweep(const std::string& filePath) {
  std::string base = fs::Base(filePath);
  json::Slice<MidTombSweep> rows;
  ReadTable(filePath, rows);
  // An empty table stops here, before the server file is written; rows after the first are
  // ignored.
  const MidTombSweep& row = At(rows, 0);
  // A text that does not parse is logged and becomes kZeroTimeUnix, so the record is still
  // written.
  auto time = [&](const std::string& text, const char* which) {
    auto t = timefmt::ParseLocalDateTime(text);
    if (t) return *t;
    log::Errorf("{} Decoder {} time failed 0", base, which);
    return timefmt::kZeroTimeUnix;
  };
  model::TombSweepConfig out;
  out.StartTime = time(row.StartTime, "start");
  out.EndTime = time(row.EndTime, "end");
  out.Cost = row.Cost;
  out.Items = row.Items;
  WriteServerJson(ServerJsonFile(base), out);
}

}  // namespace vandrel::exportjson
