// The moon festival's ranking bands, completed with a last band down to rank 50000 that pays
// the festival's participation reward. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

namespace vandrel::exportjson {

// The worst rank that the bands of the server file reach.
inline constexpr std::int64_t kMoonFestivalLastRank = 50000;

// basePath: the festival settings the typed-cell step wrote; rankPath: the bands' design table.
void MoonFestivalRankReward(const std::string& basePath, const std::string& rankPath);

}  // namespace vandrel::exportjson
