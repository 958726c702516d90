/*
 * Converts the day ranges of the holiday table into pairs of local midnights and writes them to
 * the server file.
 */
#include "vandrel/exportjson/holiday.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/timefmt/timefmt.hpp"
#include "vandrel/quorvel/morva/model/activity.hpp"

namespace vandrel::exportjson {

void ExtractHoliday(const std::string& path) {
  json::Slice<MidHolidayItem> rows;
  ReadTable(path, rows);
  json::Slice<model::HolidayActivity> out;  // no window: null
  for (const auto& r : rows) {
    auto start = timefmt::ParseDate(r.Start);
    auto end = timefmt::ParseDate(r.End);
    if (!start || !end) {
      log::Errorln("ParseInLocation failed.", start ? "<nil>" : start.error(), end ? "<nil>" : end.error());
      continue;
    }
    timefmt::CivilDate after = *end;
    // The last day counts in full, so the window ends at the midnight after it: an end of 3 May
    // gives 4 May 00:00. Stepping the calendar day instead of adding 86400 seconds keeps this
    // right when clocks change.
    ++after.day;
    out.push_back({r.Type, timefmt::LocalMidnight(*start), timefmt::LocalMidnight(after)});
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
