// The seven-day event reports of report_day_seven: the daily figures page, and the task and
// award lines folded over a range of days, matched with the novice event's design lists.
// Stateless; the one instance `Seven` is shared by every task.
#pragma once

#include "plindor/forms/feature.hpp"
#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"
#include "plindor/platform/error.hpp"

#include <string>
#include <vector>

namespace plindor::service {

struct SevenBasicItem {
  std::int64_t ID = 0;
  std::string Date;
  std::int64_t PlayerCount = 0;
  std::uint64_t ValidCount = 0;
  std::int64_t NewPlayerCount = 0, OpenCount = 0, AllTaskSucCount = 0;
  std::int64_t Unlock1 = 0, Unlock2 = 0, Unlock3 = 0, Unlock4 = 0, Unlock5 = 0, Unlock6 = 0, Unlock7 = 0;
  PLINDOR_FIELDS(SevenBasicItem, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(Date, "date"),
                 PLINDOR_KEY(PlayerCount, "player_count"), PLINDOR_KEY(ValidCount, "valid_count"),
                 PLINDOR_KEY(NewPlayerCount, "new_player_count"), PLINDOR_KEY(OpenCount, "open_count"),
                 PLINDOR_KEY(AllTaskSucCount, "all_task_suc_count"), PLINDOR_KEY(Unlock1, "unlock1"),
                 PLINDOR_KEY(Unlock2, "unlock2"), PLINDOR_KEY(Unlock3, "unlock3"), PLINDOR_KEY(Unlock4, "unlock4"),
                 PLINDOR_KEY(Unlock5, "unlock5"), PLINDOR_KEY(Unlock6, "unlock6"), PLINDOR_KEY(Unlock7, "unlock7"))
};
PLINDOR_JSON(SevenBasicItem)

// A task line, or an award line (no text, day 0).
struct SevenTaskItem {
  std::int64_t ID = 0;
  std::int64_t TaskId = 0;
  std::string Describe;
  std::int64_t DayValue = 0;
  std::int64_t SucCount = 0;
  std::int64_t FirstSucCount = 0;
  double AdvSucDays = 0;
  PLINDOR_FIELDS(SevenTaskItem, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(TaskId, "taskId"), PLINDOR_KEY(Describe, "describe"),
                 PLINDOR_KEY(DayValue, "dayValue"), PLINDOR_KEY(SucCount, "sucCount"),
                 PLINDOR_KEY(FirstSucCount, "firstSucCount"), PLINDOR_KEY(AdvSucDays, "advSucDays"))
};
PLINDOR_JSON(SevenTaskItem)

template <class Item>
struct SevenPage {
  std::vector<Item> Data;
  std::int64_t Total = 0;
};

class sSeven {
 public:
  Result<SevenPage<SevenBasicItem>> QuerySevenBasic(const forms::SevenBasicReq& req) const;
  // Tasks with ids on the page (page × size), over day to endDay, both included.
  Result<SevenPage<SevenTaskItem>> QuerySevenTask(const forms::SevenTaskReq& req) const;
  Result<SevenPage<SevenTaskItem>> QuerySevenAward(const forms::SevenAwardReq& req) const;
};

extern const sSeven Seven;

}  // namespace plindor::service
