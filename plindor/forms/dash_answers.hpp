// Answer types of the player and channel dashboards: the live panel, the daily basic report's
// lines, the hero level series, the funnel steps, the rooms of a chapter and the conditions.
// Plain values, owned by one task.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace plindor::forms {

struct BasicInfoItem {
  int Key = 0;
  std::string Name;
  std::int64_t Count = 0;
  PLINDOR_FIELDS(BasicInfoItem, PLINDOR_KEY(Key, "key"), PLINDOR_KEY(Name, "name"), PLINDOR_KEY(Count, "count"))
};
PLINDOR_JSON(BasicInfoItem)

// The live panel's reply; not the envelope (its msg stays empty).
struct BasicRespData {
  std::int32_t Code = 0;
  std::string Msg;
  std::vector<BasicInfoItem> Data;
  PLINDOR_FIELDS(BasicRespData, PLINDOR_KEY(Code, "code"), PLINDOR_KEY(Msg, "msg"),
                 PLINDOR_KEY(Data, "data", bind::kNullWhenEmpty))
};
PLINDOR_JSON(BasicRespData)

// One day of the daily basic report: the day's sums.
struct BasicReportItem {
  std::uint64_t ID = 0;
  std::string Date;
  std::uint64_t OldCount = 0;
  std::uint64_t NewCount = 0;
  std::uint64_t ActiveCount = 0;
  std::uint64_t ValidCount = 0;
  std::uint64_t NewDuration = 0;
  std::uint64_t ValidDuration = 0;
  std::uint64_t ActiveDuration = 0;
  std::uint64_t Day1Active = 0;
  std::uint64_t Day2Active = 0;
  std::uint64_t Day3Active = 0;
  std::uint64_t Day4Active = 0;
  std::uint64_t Day5Active = 0;
  std::uint64_t Day6Active = 0;
  std::uint64_t Day7Active = 0;
  std::uint64_t Day14Active = 0;
  std::uint64_t Day30Active = 0;
  PLINDOR_FIELDS(BasicReportItem, PLINDOR_KEY(ID, "key"), PLINDOR_KEY(Date, "date"),
                 PLINDOR_KEY(OldCount, "old_count"), PLINDOR_KEY(NewCount, "new_count"),
                 PLINDOR_KEY(ActiveCount, "active_count"), PLINDOR_KEY(ValidCount, "valid_count"),
                 PLINDOR_KEY(NewDuration, "new_duration"), PLINDOR_KEY(ValidDuration, "valid_duration"),
                 PLINDOR_KEY(ActiveDuration, "active_duration"), PLINDOR_KEY(Day1Active, "day_1_active"),
                 PLINDOR_KEY(Day2Active, "day_2_active"), PLINDOR_KEY(Day3Active, "day_3_active"),
                 PLINDOR_KEY(Day4Active, "day_4_active"), PLINDOR_KEY(Day5Active, "day_5_active"),
                 PLINDOR_KEY(Day6Active, "day_6_active"), PLINDOR_KEY(Day7Active, "day_7_active"),
                 PLINDOR_KEY(Day14Active, "day_14_active"), PLINDOR_KEY(Day30Active, "day_30_active"))
};
PLINDOR_JSON(BasicReportItem)

// The report's page before it becomes the answer: the lines and the number of matching days.
struct BasicReportRespData {
  std::int32_t Code = 0;
  std::string Msg;
  std::vector<BasicReportItem> Data;
  std::int64_t Total = 0;
};

struct HeroLevelDistributedItem {
  std::vector<std::int64_t> Data;  // one count per level label
  std::string Type = "bar";
  std::string Name;
  PLINDOR_FIELDS(HeroLevelDistributedItem, PLINDOR_KEY(Data, "data", bind::kNullWhenEmpty),
                 PLINDOR_KEY(Type, "type"), PLINDOR_KEY(Name, "name"))
};
PLINDOR_JSON(HeroLevelDistributedItem)

struct HeroLevelDistributedRespData {
  std::vector<std::string> HeroName;  // null when no hero type is known
  std::vector<std::string> Level;
  std::vector<HeroLevelDistributedItem> Data;
  PLINDOR_FIELDS(HeroLevelDistributedRespData, PLINDOR_KEY(HeroName, "heroName", bind::kNullWhenEmpty),
                 PLINDOR_KEY(Level, "level"), PLINDOR_KEY(Data, "data"))
};
PLINDOR_JSON(HeroLevelDistributedRespData)

// One step of the login and novice funnel.
struct LoginEventData {
  std::int64_t Key = 0;
  std::int64_t EventId = 0;
  std::string EventName;
  std::uint64_t UserCount = 0;
  std::uint64_t Count = 0;
  std::int64_t Cost = 0;  // mean seconds of the step, truncated; 0 for novice steps
  PLINDOR_FIELDS(LoginEventData, PLINDOR_KEY(Key, "key"), PLINDOR_KEY(EventId, "event_id"),
                 PLINDOR_KEY(EventName, "event_name"), PLINDOR_KEY(UserCount, "user_count"),
                 PLINDOR_KEY(Count, "count"), PLINDOR_KEY(Cost, "cost"))
};
PLINDOR_JSON(LoginEventData)

// One room of a chapter's room funnel.
struct UserChapterItem {
  std::int64_t Id = 0;
  std::int64_t RoomId = 0;
  std::int64_t Count = 0;
  std::int64_t SettelCount = 0;
  PLINDOR_FIELDS(UserChapterItem, PLINDOR_KEY(Id, "key"), PLINDOR_KEY(RoomId, "room_id"), PLINDOR_KEY(Count, "count"),
                 PLINDOR_KEY(SettelCount, "settle_count"))
};
PLINDOR_JSON(UserChapterItem)

// One condition of the condition users report.
struct ConditionItem {
  std::uint64_t Id = 0;
  std::uint64_t ConditionId = 0;
  std::string Name;
  std::uint64_t Val = 0;
  PLINDOR_FIELDS(ConditionItem, PLINDOR_KEY(Id, "key"), PLINDOR_KEY(ConditionId, "condition_id"),
                 PLINDOR_KEY(Name, "name"), PLINDOR_KEY(Val, "val"))
};
PLINDOR_JSON(ConditionItem)

}  // namespace plindor::forms
