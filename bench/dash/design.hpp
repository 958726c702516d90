// The dashboard benchmark's design set: a few story and activity chapters, the ranked season's
// dans, the limited gift packs, the seven-day tasks and awards, roles and treasures, which the
// reports label their rows with. The seed writes its rows against these numbers; the bench's back
// end writes them as the design folder's files before it serves. Constants only.
#pragma once

#include <array>
#include <cstdint>

namespace benchdash {

// Story chapters 1..kStoryChapters at difficulties 0..kDifficulties-1, activity chapters from
// kFirstActivityChapter; each has a chapter log table of its own in the seed.
inline constexpr int kStoryChapters = 12;
inline constexpr int kDifficulties = 3;
inline constexpr std::array<int, 2> kActivityChapters{101, 102};
// Limited gift packs kFirstGift .. kFirstGift + kGifts - 1; seven-day tasks 1..kSevenTasks and
// awards after them up to kSevenLines; treasure kinds 1..kTreasureKinds; role types 1..kRoleTypes.
inline constexpr int kFirstGift = 1001;
inline constexpr int kGifts = 30;
inline constexpr int kSevenTasks = 20;
inline constexpr int kSevenLines = 30;
inline constexpr int kTreasureKinds = 20;
inline constexpr int kRoleTypes = 14;
// The ranked season's dans: a dan every 300 points of 0..3000.
inline constexpr int kDans = 10;
inline constexpr int kDanStep = 300;

}  // namespace benchdash
