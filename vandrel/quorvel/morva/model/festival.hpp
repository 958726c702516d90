// Festival records shared with the game servers: the tomb-sweeping window and costs, the moon
// festival settings and its ranking bands. Plain data.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::model {

using IntList = json::Slice<std::int64_t>;
using IntLists = json::Slice<json::Slice<std::int64_t>>;

// The two times are plain integers and so are JSON numbers, unlike those of MoonFestivalCfg, which
// are date-time text. Exchanging the types would change the file format.
struct TombSweepConfig {
  std::int64_t StartTime = 0;
  std::int64_t EndTime = 0;
  IntLists Cost;
  IntList Items;

  static constexpr auto JsonFields() {
    using T = TombSweepConfig;
    return std::tuple{json::Field{"StartTime", &T::StartTime}, json::Field{"EndTime", &T::EndTime},
                      json::Field{"Cost", &T::Cost}, json::Field{"Items", &T::Items}};
  }
};

// One band of ranks [Min, Max] (Min the best rank) and its reward entries.
struct MoonFestivalRankReward {
  // Upper in the key means the better rank and so the smaller number: for ranks 4 to 10,
  // rankingUpperLimit is 4 and rankingLowerLimit is 10.
  std::int64_t Min = 0;
  std::int64_t Max = 0;
  IntLists Reward;

  static constexpr auto JsonFields() {
    using R = MoonFestivalRankReward;
    return std::tuple{json::Field{"rankingUpperLimit", &R::Min}, json::Field{"rankingLowerLimit", &R::Max},
                      json::Field{"reward", &R::Reward}};
  }
};

struct MoonFestivalCfg {
  IntList Cost;
  // Held as seconds but read and written as local date-time text, as are ShowEndTime and
  // StartTime. One unreadable time among the three ends the decoding of the whole document, not
  // just of this field.
  Int64Time EndTime;
  IntList Items;
  IntList LikeNum;
  IntLists LikeReward;
  std::string Name;
  IntLists RankingParticipationReward;
  IntList Show;
  Int64Time ShowEndTime;
  IntList Special;
  IntLists SpecialReward;
  Int64Time StartTime;
  std::string Help;

  static constexpr auto JsonFields() {
    using C = MoonFestivalCfg;
    // The keys start with small letters and do not all follow the member names: Items is
    // exchangeGoldCoin. Search for the key string, not the member, when tracing a value from the
    // file.
    return std::tuple{json::Field{"cost", &C::Cost},
                      json::Field{"endTime", &C::EndTime},
                      json::Field{"exchangeGoldCoin", &C::Items},
                      json::Field{"likeNum", &C::LikeNum},
                      json::Field{"likeReward", &C::LikeReward},
                      json::Field{"name", &C::Name},
                      json::Field{"rankingParticipationReward", &C::RankingParticipationReward},
                      json::Field{"show", &C::Show},
                      json::Field{"showEndTime", &C::ShowEndTime},
                      json::Field{"special", &C::Special},
                      json::Field{"specialReward", &C::SpecialReward},
                      json::Field{"startTime", &C::StartTime},
                      json::Field{"help", &C::Help}};
  }
};

}  // namespace vandrel::model
