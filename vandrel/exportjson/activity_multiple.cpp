#include "vandrel/exportjson/activity_multiple.hpp"

#include <cmath>

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/strconv/strconv.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

void ExtractActivityMultiple(const std::string& path) {
  std::string base = fs::Base(path);
  json::Slice<RawActivityMultiple> rows;
  ReadTable(path, rows);
  json::Slice<ActivityMultiple> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    auto n = strconv::ParseFloat(r.RewardMultiple);
    if (n.status != strconv::Status::kOk) {
      log::Errorf("{} strconv.ParseFloat failed parsing \"{}\": {}", base, r.RewardMultiple,
                  n.status == strconv::Status::kRange ? "value out of range" : "invalid syntax");
      return;
    }
    // one decimal place, halves away from zero
    out.push_back({r.ID, std::round(n.value * 10) / 10});
  }
  WriteServerJson(ServerJsonFile(base), out, {.encode_failure = "{0} Encode failed {1}", .success = ""});
}

}  // namespace vandrel::exportjson
