// The king season's monster waves: the raises of each wave summed over the consecutive waves of
// its level. Runs on the export's single task.
#pragma once

#include <string>

#include "vandrel/quorvel/morva/model/king_season.hpp"

namespace vandrel::exportjson {

// A design row holds the server record's keys, each wave's level fields its own raise only.
using MidGrandmaster = model::MasterMonsterWave;

// "KingSeasonWave.json" into the server file of the same name.
void ExtractKingSeason(const std::string& path);

}  // namespace vandrel::exportjson
