// The holiday windows of "holiday.json" as start and end instants. Runs on the export's task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidHolidayItem {
  std::int64_t Type = 0;
  std::string Start;  // first day, year-month-day
  std::string End;    // last day

  static constexpr auto JsonFields() {
    using H = MidHolidayItem;
    return std::tuple{json::Field{"type", &H::Type}, json::Field{"start", &H::Start}, json::Field{"end", &H::End}};
  }
};

// Writes "holiday.json"; rows whose dates do not read are logged and left out.
void ExtractHoliday(const std::string& path);

}  // namespace vandrel::exportjson
