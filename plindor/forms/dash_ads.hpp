// Answer lines of the condition, goods and advertising dashboards, and the pages the services
// hand to their handlers (lines plus the number of matching groups). Plain values, owned by one
// task.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace plindor::forms {

// One line of the condition report: a condition on a date, with its counters side by side.
struct ConditionReportItem {
  // Sent as "key", separate from ConditionId, so the line's own identity and the condition's
  // number must not be mixed up.
  std::uint64_t ID = 0;
  std::uint64_t ConditionId = 0;
  std::string Name;
  std::string Date;
  // The only signed counter of this line; comparing it with NewCount mixes signed and unsigned,
  // where a negative value would turn into a huge one.
  std::int64_t GuideFinishedCount = 0;
  // Goes out as plain "count", not as "new_count" like the field of the same name in
  // BasicReportItem.
  std::uint64_t NewCount = 0;
  std::uint64_t Day1Active = 0;
  std::uint64_t Day2Active = 0;
  std::uint64_t Day3Active = 0;
  std::uint64_t Day4Active = 0;
  std::uint64_t Day5Active = 0;
  std::uint64_t Day6Active = 0;
  std::uint64_t Day7Active = 0;
  // The series is complete from day 1 to day 7 and then jumps to 14 and 30, so a loop over
  // consecutive day numbers can't fill it.
  std::uint64_t Day14Active = 0;
  std::uint64_t Day30Active = 0;
  // The keys mix camel case (guideFinishedCount) and snake case (day_1_active). Readers of the
  // answer depend on them, so renaming a member must leave its key text alone.
  PLINDOR_FIELDS(ConditionReportItem, PLINDOR_KEY(ID, "key"), PLINDOR_KEY(ConditionId, "condition_id"),
                 PLINDOR_KEY(Name, "name"), PLINDOR_KEY(Date, "date"),
                 PLINDOR_KEY(GuideFinishedCount, "guideFinishedCount"), PLINDOR_KEY(NewCount, "count"),
                 PLINDOR_KEY(Day1Active, "day_1_active"), PLINDOR_KEY(Day2Active, "day_2_active"),
                 PLINDOR_KEY(Day3Active, "day_3_active"), PLINDOR_KEY(Day4Active, "day_4_active"),
                 PLINDOR_KEY(Day5Active, "day_5_active"), PLINDOR_KEY(Day6Active, "day_6_active"),
                 PLINDOR_KEY(Day7Active, "day_7_active"), PLINDOR_KEY(Day14Active, "day_14_active"),
                 PLINDOR_KEY(Day30Active, "day_30_active"))
};
// Needs its PLINDOR_JSON_IMPL partner in dash_ads.cpp; the two lists are kept in step by hand.
PLINDOR_JSON(ConditionReportItem)

struct GoodsReportItem {
  std::uint64_t ID = 0;
  std::uint64_t PositionId = 0;
  // Signed, unlike PositionId above it, so the two ids need different types when they are read or
  // compared.
  std::int64_t GoodsId = 0;
  std::uint64_t ShowTimes = 0;
  std::uint64_t ClickTimes = 0;
  // Third step after show and click. This line calls it success where AdvReportItem calls it
  // reward, and the keys differ in the same way.
  std::uint64_t SuccessTimes = 0;
  std::uint64_t ShowUsers = 0;
  std::uint64_t ClickUsers = 0;
  std::uint64_t SuccessUsers = 0;
  std::string Comment;
  PLINDOR_FIELDS(GoodsReportItem, PLINDOR_KEY(ID, "key"), PLINDOR_KEY(PositionId, "position_id"),
                 PLINDOR_KEY(GoodsId, "goods_id"), PLINDOR_KEY(ShowTimes, "show_times"),
                 PLINDOR_KEY(ClickTimes, "click_times"), PLINDOR_KEY(SuccessTimes, "success_times"),
                 PLINDOR_KEY(ShowUsers, "show_users"), PLINDOR_KEY(ClickUsers, "click_users"),
                 PLINDOR_KEY(SuccessUsers, "success_users"), PLINDOR_KEY(Comment, "comment"))
};
PLINDOR_JSON(GoodsReportItem)

struct AdvReportItem {
  std::uint64_t ID = 0;
  std::uint64_t PositionId = 0;
  std::uint64_t ShowTimes = 0;
  std::uint64_t ClickTimes = 0;
  // Each step has a Times and a Users counter; the struct stores them independently and derives
  // neither from the other.
  std::uint64_t RewardTimes = 0;
  std::uint64_t ShowUsers = 0;
  std::uint64_t ClickUsers = 0;
  std::uint64_t RewardUsers = 0;
  PLINDOR_FIELDS(AdvReportItem, PLINDOR_KEY(ID, "key"), PLINDOR_KEY(PositionId, "position_id"),
                 PLINDOR_KEY(ShowTimes, "show_times"), PLINDOR_KEY(ClickTimes, "click_times"),
                 PLINDOR_KEY(RewardTimes, "reward_times"), PLINDOR_KEY(ShowUsers, "show_users"),
                 PLINDOR_KEY(ClickUsers, "click_users"), PLINDOR_KEY(RewardUsers, "reward_users"))
};
PLINDOR_JSON(AdvReportItem)

struct AdvUserReportItem {
  // Every field here is signed, while AdvReportItem uses unsigned types for the same names. The
  // Users counters are absent as well, so neither type can stand in for the other.
  std::int64_t ID = 0;
  std::int64_t PositionId = 0;
  std::int64_t ShowTimes = 0;
  std::int64_t ClickTimes = 0;
  std::int64_t RewardTimes = 0;
  PLINDOR_FIELDS(AdvUserReportItem, PLINDOR_KEY(ID, "key"), PLINDOR_KEY(PositionId, "position_id"),
                 PLINDOR_KEY(ShowTimes, "show_times"), PLINDOR_KEY(ClickTimes, "click_times"),
                 PLINDOR_KEY(RewardTimes, "reward_times"))
};
PLINDOR_JSON(AdvUserReportItem)

struct FirstAdvItem {
  std::uint64_t ID = 0;
  std::string Date;
  // The capital letter matters: goto is a C++ keyword and can't name a member, while the key may
  // still be "goto".
  std::uint64_t Goto = 0;
  std::uint64_t A = 0;
  std::uint64_t B = 0;
  std::uint64_t C = 0;
  std::uint64_t Waive = 0;
  std::uint64_t EquipNow = 0;
  // All keys are lower case except equipNow, which is camel case.
  PLINDOR_FIELDS(FirstAdvItem, PLINDOR_KEY(ID, "key"), PLINDOR_KEY(Date, "date"), PLINDOR_KEY(Goto, "goto"),
                 PLINDOR_KEY(A, "a"), PLINDOR_KEY(B, "b"), PLINDOR_KEY(C, "c"), PLINDOR_KEY(Waive, "waive"),
                 PLINDOR_KEY(EquipNow, "equipNow"))
};
PLINDOR_JSON(FirstAdvItem)

struct AdvSummItem {
  std::uint64_t ID = 0;
  std::string Date;
  // Sent as rewardTimes, while AdvReportItem sends reward_times for a member of the same name; a
  // client can't read both lines with one set of keys.
  std::uint64_t RewardTimes = 0;
  std::uint64_t RewardUsers = 0;
  // The New and Old pairs are stored beside the Reward pair, and nothing in the type forces them
  // to add up to it; whoever fills the line is responsible for that.
  std::uint64_t NewTimes = 0;
  std::uint64_t NewUsers = 0;
  std::uint64_t OldTimes = 0;
  std::uint64_t OldUsers = 0;
  std::uint64_t ActiveCount = 0;
  std::uint64_t NewCount = 0;
  std::uint64_t OldCount = 0;
  PLINDOR_FIELDS(AdvSummItem, PLINDOR_KEY(ID, "key"), PLINDOR_KEY(Date, "date"),
                 PLINDOR_KEY(RewardTimes, "rewardTimes"), PLINDOR_KEY(RewardUsers, "rewardUsers"),
                 PLINDOR_KEY(NewTimes, "newTimes"), PLINDOR_KEY(NewUsers, "newUsers"),
                 PLINDOR_KEY(OldTimes, "oldTimes"), PLINDOR_KEY(OldUsers, "oldUsers"),
                 PLINDOR_KEY(ActiveCount, "activeCount"), PLINDOR_KEY(NewCount, "newCount"),
                 PLINDOR_KEY(OldCount, "oldCount"))
};
PLINDOR_JSON(AdvSummItem)

// A report's lines before they become the answer, with the number of groups that match.
template <class Item>
struct ReportPage {
  // The page has no PLINDOR_FIELDS and isn't itself an answer type: the handler takes Code, Msg,
  // Data and Total out of it to build one.
  std::int32_t Code = 0;
  std::string Msg;
  std::vector<Item> Data;
  // Counts the matching groups, not the lines held here. With 45 groups and a page of 20,
  // Data.size() is 20 while Total is 45, so it can't be recomputed from Data.
  std::int64_t Total = 0;
};

using ConditionReportRespData = ReportPage<ConditionReportItem>;
using GoodsReportRespData = ReportPage<GoodsReportItem>;
using AdvReportRespData = ReportPage<AdvReportItem>;
using AdvUserReportRespData = ReportPage<AdvUserReportItem>;
using FirstAdvRespData = ReportPage<FirstAdvItem>;
using AdvSummRespData = ReportPage<AdvSummItem>;

}  // namespace plindor::forms

namespace plindor::forms {

// The advertising chart: one entry per day in every list, index-aligned; null lists for no day.
struct AdvEchartsInfo {
  // Sets the index for the other seven lists: entry 2 of each belongs to Days[2]. Whoever adds a
  // day must append to all eight, with 0 where there is nothing to count, or later entries shift
  // to the wrong day.
  std::vector<std::string> Days;
  // Repeated for each day as well, rather than being sent once for the whole chart.
  std::vector<std::int64_t> PositionID;
  std::vector<std::uint64_t> ShowTimes;
  std::vector<std::uint64_t> RewardTimes;
  std::vector<std::uint64_t> ShowUsers;
  std::vector<std::uint64_t> RewardUsers;
  std::vector<std::uint64_t> ClickTimes;
  std::vector<std::uint64_t> ClickUsers;
  // kNullWhenEmpty sends null instead of [] for an empty list, so each list needs it to keep the
  // no-day answer uniform. Only "days" is lower case; the other keys repeat the member names
  // exactly.
  PLINDOR_FIELDS(AdvEchartsInfo, PLINDOR_KEY(Days, "days", bind::kNullWhenEmpty),
                 PLINDOR_KEY(PositionID, "PositionID", bind::kNullWhenEmpty),
                 PLINDOR_KEY(ShowTimes, "ShowTimes", bind::kNullWhenEmpty),
                 PLINDOR_KEY(RewardTimes, "RewardTimes", bind::kNullWhenEmpty),
                 PLINDOR_KEY(ShowUsers, "ShowUsers", bind::kNullWhenEmpty),
                 PLINDOR_KEY(RewardUsers, "RewardUsers", bind::kNullWhenEmpty),
                 PLINDOR_KEY(ClickTimes, "ClickTimes", bind::kNullWhenEmpty),
                 PLINDOR_KEY(ClickUsers, "ClickUsers", bind::kNullWhenEmpty))
};
PLINDOR_JSON(AdvEchartsInfo)

struct AdvEchartsData {
  // Wraps the chart under "info". With no day at all the object is still there and only the lists
  // inside it are null. Held by value, so AdvEchartsInfo has to be defined first.
  AdvEchartsInfo Info;
  PLINDOR_FIELDS(AdvEchartsData, PLINDOR_KEY(Info, "info"))
};
PLINDOR_JSON(AdvEchartsData)

}  // namespace plindor::forms
