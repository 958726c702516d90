// The player level table "playerLevel.json" as level records keyed by level, rewards split into
// items and equipment. Runs on the export's task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct MidPlayerLevel {
  std::int64_t Level = 0;
  std::int64_t Exp = 0;
  json::Slice<json::Slice<std::int64_t>> Reward;  // [kind, id, count] each

  static constexpr auto JsonFields() {
    using P = MidPlayerLevel;
    return std::tuple{json::Field{"level", &P::Level}, json::Field{"exp", &P::Exp}, json::Field{"reward", &P::Reward}};
  }
};

// Writes "playerLevel.json"; rows and rewards that fail the checks are logged and written.
void ExtractPlayer(const std::string& path);

}  // namespace vandrel::exportjson
