// Records of the endless mode shared with the game servers: level and ranking prizes, passport
// levels with their three reward tiers, level unlocks by day and the base settings. Plain data.
#pragma once

#include <cstdint>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::model {

// The reward keeps items and equipment apart, the same split ExtractMerialEquips returns: an item
// is one entry with a count, while an equipment has no count and its id stands once per copy.
// Three copies of an equipment are therefore three equal ids in Equips, which must not be removed
// as duplicates.
struct EndlessLevelPrize {
  std::int64_t ID = 0;
  std::int64_t Level = 0;
  // The namespace is needed because the member has the same name as its type; a bare Materials
  // would change its meaning inside the struct.
  model::Materials Materials;
  Ids Equips;

  static constexpr auto JsonFields() {
    using P = EndlessLevelPrize;
    return std::tuple{json::Field{"ID", &P::ID}, json::Field{"Level", &P::Level},
                      json::Field{"Materials", &P::Materials}, json::Field{"Equips", &P::Equips}};
  }
};

// The same reward split as EndlessLevelPrize, given to a band of ranks from Min to Max instead of
// a single level.
struct EndlessRankPrize {
  std::int64_t ID = 0;
  std::int64_t Min = 0;
  std::int64_t Max = 0;
  model::Materials Materials;
  Ids Equips;

  static constexpr auto JsonFields() {
    using P = EndlessRankPrize;
    return std::tuple{json::Field{"ID", &P::ID}, json::Field{"Min", &P::Min}, json::Field{"Max", &P::Max},
                      json::Field{"Materials", &P::Materials}, json::Field{"Equips", &P::Equips}};
  }
};

struct EndlessPassAwardData {
  model::Materials Materials;
  Ids Equips;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Materials", &EndlessPassAwardData::Materials},
                      json::Field{"Equips", &EndlessPassAwardData::Equips}};
  }
};

struct EndlessPassAward {
  std::int64_t ID = 0;
  // A running total, not the cost of one level. If three levels in a row take 100, 150 and 200,
  // their NeedExp values are 100, 250 and 450, and the cost of the third alone is 450 - 250.
  std::int64_t NeedExp = 0;  // from the passport's start up to this level
  EndlessPassAwardData Ordinary;
  EndlessPassAwardData Middle;
  EndlessPassAwardData Senior;

  static constexpr auto JsonFields() {
    using A = EndlessPassAward;
    return std::tuple{json::Field{"ID", &A::ID}, json::Field{"NeedExp", &A::NeedExp},
                      json::Field{"Ordinary", &A::Ordinary}, json::Field{"Middle", &A::Middle},
                      json::Field{"Senior", &A::Senior}};
  }
};

struct EndlessLimit {
  std::int64_t Days = 0;
  // Also a running total: 5 levels open by the first entry and 3 more by the next give 5 and then
  // 8. Use the value of the reached entry alone, since adding entries up counts levels twice.
  std::int64_t UnlockNum = 0;  // levels unlocked up to this day

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Days", &EndlessLimit::Days}, json::Field{"UnlockNum", &EndlessLimit::UnlockNum}};
  }
};

struct EndlessBase {
  std::int64_t LineNum = 0;
  std::int64_t RankStatisticsRange = 0;
  std::int64_t DurationDays = 0;
  std::int64_t SettlementDays = 0;
  std::int64_t TurntableVacancy = 0;
  std::int64_t TurntableSlot = 0;
  Ids TurntableSkillList;
  Ids ExpPrice;
  std::int64_t AExpBuyMax = 0;
  double MidPassExpAddition = 0;
  double SerPassExpAddition = 0;
  json::Slice<json::Slice<std::int64_t>> GetSkillCost;

  static constexpr auto JsonFields() {
    using B = EndlessBase;
    // The key for LineNum is RankNum, and getSkillCost below starts with a small letter. The
    // strings are the file format, so a member can be renamed freely but a key can't.
    return std::tuple{json::Field{"RankNum", &B::LineNum},
                      json::Field{"RankStatisticsRange", &B::RankStatisticsRange},
                      json::Field{"DurationDays", &B::DurationDays},
                      json::Field{"SettlementDays", &B::SettlementDays},
                      json::Field{"TurntableVacancy", &B::TurntableVacancy},
                      json::Field{"TurntableSlot", &B::TurntableSlot},
                      json::Field{"TurntableSkillList", &B::TurntableSkillList},
                      json::Field{"ExpPrice", &B::ExpPrice},
                      json::Field{"AExpBuyMax", &B::AExpBuyMax},
                      json::Field{"MidPassExpAddition", &B::MidPassExpAddition},
                      json::Field{"SerPassExpAddition", &B::SerPassExpAddition},
                      json::Field{"getSkillCost", &B::GetSkillCost}};
  }
};

}  // namespace vandrel::model
