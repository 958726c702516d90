// The tomb-sweeping activity: the first row of its table, times as Unix seconds, into the
// server file of the same name. Runs on the export's single task.
#pragma once

#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidTombSweep {
  std::string StartTime;
  std::string EndTime;
  json::Slice<json::Slice<std::int64_t>> Cost;
  json::Slice<std::int64_t> Items;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"starttime", &MidTombSweep::StartTime},
                      json::Field{"endtime", &MidTombSweep::EndTime}, json::Field{"pray", &MidTombSweep::Cost},
                      json::Field{"exchangeGoldCoin", &MidTombSweep::Items}};
  }
};

// A table without a row is a fault: the activity cannot be exported without its window.
void ExportTombSweep(const std::string& filePath);

}  // namespace vandrel::exportjson
