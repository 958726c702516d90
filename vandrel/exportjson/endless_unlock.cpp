/*
 * Turns the number of levels unlocked on each listed day into a running total.
 */
#include "vandrel/exportjson/endless_unlock.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/quorvel/morva/model/endless.hpp"

namespace vandrel::exportjson {

void ExtractEndlessLevelLimit(const std::string& path) {
  json::Slice<MidEndlessLimit> rows;
  loadJsonFile(path, rows);
  json::Slice<model::EndlessLimit> out;
  out.reserve(rows.size());
  std::int64_t unlocked = 0;
  for (const auto& r : rows) {
    // Relies on rows sorted by day: unlocks of 5, 3 and 2 give 5, 8 and 10.
    unlocked += r.UnlockNum;
    out.push_back({r.Days, unlocked});
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out,
                  {.encode_failure = "EndlessLimit Encoder failed {1}", .success = "EndlessLimit Encoder success"});
}

}  // namespace vandrel::exportjson
