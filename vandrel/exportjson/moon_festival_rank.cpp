/*
 * Reads the festival settings and the reward bands, closes the gap below the lowest-placed band
 * and writes the bands under the rank table's name.
 */
#include "vandrel/exportjson/moon_festival_rank.hpp"

#include <algorithm>

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/quorvel/morva/model/festival.hpp"

namespace vandrel::exportjson {

void MoonFestivalRankReward(const std::string& basePath, const std::string& rankPath) {
  model::MoonFestivalCfg settings;
  json::Slice<model::MoonFestivalRankReward> bands;
  loadJsonFile(basePath, settings);
  loadJsonFile(rankPath, bands);
  std::int64_t max = 0;
  // Taking the largest Max means the bands need not be sorted. A largest Max of 1000 adds the band
  // 1001 to 50000; with no bands it runs from 1.
  for (const auto& b : bands) max = std::max(max, b.Max);
  if (max < kMoonFestivalLastRank)
    bands.push_back({max + 1, kMoonFestivalLastRank, settings.RankingParticipationReward});
  WriteServerJson(ServerJsonFile(fs::Base(rankPath)), bands,
                  {.encode_failure = "MoonFestivalRankReward Encoder failed {1}",
                   .success = "MoonFestivalRankReward Encoder success"});
}

}  // namespace vandrel::exportjson
