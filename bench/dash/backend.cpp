// The back end as the dashboard benchmark serves it: the served plindor, with the design
// dictionaries filled from the bench's design set before the server starts. The served build
// loads only the item list and the gift packs, so without them the chapter, dan, seven-day and
// treasure reports would label nothing and skip the reads that depend on them.
#include "bench/dash/design.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/server/start.hpp"

#include <fmt/format.h>

#include <fstream>

namespace benchdash {
namespace {

void FillDesign() {
  using namespace plindor::gmdata;
  std::vector<Chapter> chapters;
  for (int id = 1; id <= kStoryChapters; ++id)
    for (int d = 0; d < kDifficulties; ++d)
      chapters.push_back({.ID = id, .Type = 1, .Difficulty = d, .Name = fmt::format("第{}章", id), .RoomCount = 30});
  for (int id : kActivityChapters)
    for (int d = 0; d < 2; ++d)
      chapters.push_back({.ID = id, .Type = 2, .Difficulty = d, .Name = fmt::format("活动{}", id), .RoomCount = 10});
  Chapters = std::move(chapters);

  std::vector<KingSeasonDan> dans;  // descending by the lowest score
  for (int i = kDans; i >= 1; --i)
    dans.push_back({.Id = i, .Type = 1, .DanName = fmt::format("段位{}", i), .Count = (i - 1) * kDanStep});
  KingSeasonDans = std::move(dans);

  // The gift packs are loaded at start from the design folder, which bench/dash/run makes as
  // json/ of the working folder it starts this in.
  std::string gifts;
  for (int i = 0; i < kGifts; ++i)
    gifts += fmt::format(R"({}{{"id":{},"type":{},"typeName":"类型{}","value":[{}],"triggerCounter":1,"price":[6]}})",
                         i ? "," : "", kFirstGift + i, 1 + i % 3, 1 + i % 3, i + 1);
  std::ofstream("json/LimitGift.json") << "[" << gifts << "]";

  std::vector<NoviceTaskItem> tasks;
  for (int i = 1; i <= kSevenTasks; ++i)
    tasks.push_back({.ID = i, .DayValue = 1 + (i - 1) % 7, .TaskType = 1, .TaskNum = 3, .Describe = "完成[0]次挑战"});
  NoviceTaskList = std::move(tasks);
  std::vector<NoviceTaskAwardItem> awards;
  for (int i = kSevenTasks + 1; i <= kSevenLines; ++i) awards.push_back({.ID = i, .ActiveValue = 10 * i});
  NoviceActivityAward = std::move(awards);

  std::vector<Role> roles;
  for (int type = 1; type <= kRoleTypes; ++type)
    roles.push_back({.Id = type, .Name = fmt::format("英雄{}", type), .Type = type, .Level = 1});
  Roles = std::move(roles);

  std::vector<Treasure> treasures;
  for (int kind = 1; kind <= kTreasureKinds; ++kind)
    treasures.push_back({.Id = kind, .Quality = 1 + kind % 5, .Name = fmt::format("宝物{}", kind)});
  Treasures = std::move(treasures);
}

}  // namespace
}  // namespace benchdash

int main() {
  benchdash::FillDesign();
  plindor::server::Main();
}
