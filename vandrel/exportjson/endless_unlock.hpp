// The endless mode's level unlocks by day: how many levels are open up to each day. Runs on the
// export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidEndlessLimit {
  std::int64_t Days = 0;
  std::int64_t UnlockNum = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Days", &MidEndlessLimit::Days},
                      json::Field{"UnlockNum", &MidEndlessLimit::UnlockNum}};
  }
};

// "EndlessLevelUnlock.json" into the server file of the same name; no rows give null.
void ExtractEndlessLevelLimit(const std::string& path);

}  // namespace vandrel::exportjson
