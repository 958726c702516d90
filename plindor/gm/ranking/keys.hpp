// The ranking keys of a game server's Redis, built from a given instant in the process local
// zone. Pure apart from reading the zone; thread-safe.
#pragma once

#include "plindor/utility/date.hpp"

#include <string>

namespace plindor::gm {

// ISO week-numbering year x 100 + ISO week (Friday 2021-01-01 gives 202053). The PvP list and
// the PvP clear both name their keys by it, so a cleared player leaves the set that is listed.
int PvpWeek(utility::Time now);

std::string IdiomRankingKey(utility::Time now);  // "idiom_ranking:" + this week's Monday
std::string BossRankingKey(utility::Time now);   // "bossranking:" + today
std::string CurioRankingKey(utility::Time now);  // "curio_ranking:" + this week's Monday
std::string getCurrentRankingListKey(utility::Time now);  // "ranking_pvp:" + PvpWeek
std::string PvpPlayersKey(utility::Time now);             // "pvpplayers:" + PvpWeek

inline constexpr const char* kBossJoinsKey = "bossjoins";

}  // namespace plindor::gm
