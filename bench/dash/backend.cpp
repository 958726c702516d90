// The back end as the dashboard benchmark serves it: the served plindor, with the bench's design
// set written as the design folder's files before the server starts and loads them. Without them
// the chapter, dan, seven-day and treasure reports would label nothing and skip the reads that
// depend on them.
#include "bench/dash/design.hpp"
#include "plindor/server/start.hpp"

#include <fmt/format.h>

#include <fstream>
#include <string>

namespace benchdash {
namespace {

// One element of a JSON list, with its separator.
std::string Next(const std::string& so_far, const std::string& element) {
  return so_far.empty() ? element : so_far + "," + element;
}

// The design folder is json/ of the working folder, which bench/dash/run makes before it starts this.
void WriteDesign() {
  std::string chapters;
  for (int id = 1; id <= kStoryChapters; ++id)
    for (int d = 0; d < kDifficulties; ++d)
      chapters = Next(chapters, fmt::format(R"({{"ID":{},"type":1,"difficulty":{},"name":"第{}章","chapter":30}})", id, d, id));
  for (int id : kActivityChapters)
    for (int d = 0; d < 2; ++d)
      chapters = Next(chapters, fmt::format(R"({{"ID":{},"type":2,"difficulty":{},"name":"活动{}","chapter":10}})", id, d, id));
  std::ofstream("json/chapter.json") << "[" << chapters << "]";

  std::string dans;
  for (int i = kDans; i >= 1; --i)
    dans = Next(dans, fmt::format(R"({{"Id":{},"Type":1,"DanName":"段位{}","Count":{}}})", i, i, (i - 1) * kDanStep));
  std::ofstream("json/KingSeasonDan.json") << "[" << dans << "]";

  std::string gifts;
  for (int i = 0; i < kGifts; ++i)
    gifts = Next(gifts, fmt::format(R"({{"id":{},"type":{},"typeName":"类型{}","value":[{}],"triggerCounter":1,"price":[6]}})",
                                    kFirstGift + i, 1 + i % 3, 1 + i % 3, i + 1));
  std::ofstream("json/LimitGift.json") << "[" << gifts << "]";

  std::string tasks;
  for (int i = 1; i <= kSevenTasks; ++i)
    tasks = Next(tasks, fmt::format(R"({{"ID":{},"DayValue":{},"TaskType":1,"TaskNum":3,"Describe":"完成[0]次挑战"}})", i,
                                    1 + (i - 1) % 7));
  std::ofstream("json/SevenDaysActivityTaskList.json") << "[" << tasks << "]";
  std::string awards;
  for (int i = kSevenTasks + 1; i <= kSevenLines; ++i)
    awards = Next(awards, fmt::format(R"({{"ID":{},"ActiveValue":{}}})", i, 10 * i));
  std::ofstream("json/SevenDaysActivityReward.json") << "[" << awards << "]";

  std::string roles;
  for (int type = 1; type <= kRoleTypes; ++type)
    roles = Next(roles, fmt::format(R"("{0}":{{"ID":{0},"Name":"英雄{0}","Role":{0},"Star":0,"Level":1}})", type));
  std::ofstream("json/Role.json") << "{" << roles << "}";

  std::string treasures;
  for (int kind = 1; kind <= kTreasureKinds; ++kind)
    treasures = Next(treasures, fmt::format(R"("{0}":{{"ID":{0},"Number":{0},"Quality":{1},"Name":"宝物{0}"}})", kind,
                                            1 + kind % 5));
  std::ofstream("json/treasureAttr.json") << "{" << treasures << "}";
}

}  // namespace
}  // namespace benchdash

int main() {
  benchdash::WriteDesign();
  plindor::server::Main();
}
