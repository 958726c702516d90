// Field groups that several request forms declare alike; a form takes one as its base and its
// fields are read and written as the form's own. Plain values.
#pragma once

#include "plindor/platform/bind/fields.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace plindor::forms {

// A day of the report forms: any text the console's date parser reads ("2024-03-05", "2024/3/5",
// with or without a time). A day that is absent or empty keeps each route's own default.
bool ReadsAsDay(std::string_view text);
inline constexpr bind::Syntax kDaySyntax{"a date", &ReadsAsDay};
inline constexpr bind::Opts kDay{.syntax = &kDaySyntax};

struct IdReq {
  std::int64_t Id = 0;
  PLINDOR_FIELDS(IdReq, PLINDOR_KEY(Id, "id"))
};

struct ServerReq {
  std::int64_t ServerId = 0;
  PLINDOR_FIELDS(ServerReq, PLINDOR_KEY(ServerId, "server_id"))
};

// A player id that must be sent.
struct RequiredPlayerReq {
  std::int64_t PlayerId = 0;
  PLINDOR_FIELDS(RequiredPlayerReq, PLINDOR_KEY(PlayerId, "playerid", bind::kRequired))
};

// A dashboard filter over a range of days, with the paging under the field names.
struct DayRangePageReq {
  std::string ChannelId;
  std::string Day;
  std::string EndDay;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  PLINDOR_FIELDS(DayRangePageReq, PLINDOR_KEY(ChannelId, "channel_id"), PLINDOR_KEY(Day, "Day", "day", kDay),
                 PLINDOR_KEY(EndDay, "EndDay", "endDay", kDay), PLINDOR_KEY(Page, "Page", "page"),
                 PLINDOR_KEY(PerPage, "PerPage", "pageSize"), PLINDOR_KEY(ServerId, "server_id"))
};

// The same filter with the paging under its lower-case keys.
struct DayRangeListReq {
  std::string ChannelId;
  std::string Day;
  std::string EndDay;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  PLINDOR_FIELDS(DayRangeListReq, PLINDOR_KEY(ChannelId, "channel_id"), PLINDOR_KEY(Day, "Day", "day", kDay),
                 PLINDOR_KEY(EndDay, "EndDay", "endDay", kDay), PLINDOR_KEY(Page, "page"),
                 PLINDOR_KEY(PerPage, "pageSize"), PLINDOR_KEY(ServerId, "server_id"))
};

// A range of days of one server, every channel.
struct DayPageReq {
  std::string Day;
  std::string EndDay;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  PLINDOR_FIELDS(DayPageReq, PLINDOR_KEY(Day, "Day", "day", kDay), PLINDOR_KEY(EndDay, "EndDay", "endDay", kDay),
                 PLINDOR_KEY(Page, "page"), PLINDOR_KEY(PerPage, "pageSize"), PLINDOR_KEY(ServerId, "server_id"))
};

// A channel and server filter with paging.
struct ChannelPageReq {
  std::string ChannelId;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  PLINDOR_FIELDS(ChannelPageReq, PLINDOR_KEY(ChannelId, "channel_id"), PLINDOR_KEY(Page, "page"),
                 PLINDOR_KEY(PerPage, "pageSize"), PLINDOR_KEY(ServerId, "server_id"))
};

// A range of levels with paging under the field names.
struct LevelRangePageReq {
  std::string ChannelId;
  std::int32_t StartLevel = 0;
  std::int32_t EndLevel = 0;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  PLINDOR_FIELDS(LevelRangePageReq, PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(StartLevel, "StartLevel", "startLevel"), PLINDOR_KEY(EndLevel, "EndLevel", "endLevel"),
                 PLINDOR_KEY(Page, "Page", "page"), PLINDOR_KEY(PerPage, "PerPage", "pageSize"),
                 PLINDOR_KEY(ServerId, "server_id"))
};

}  // namespace plindor::forms
