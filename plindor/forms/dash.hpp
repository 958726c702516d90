// Request forms of the player, channel and advertising dashboards. Days are "yyyy-mm-dd" texts;
// most of these routes use query binding. Plain values, owned by one request's task.
#pragma once

#include "plindor/platform/bind/error.hpp"
#include "plindor/forms/blocks.hpp"
#include "plindor/forms/range.hpp"
#include "plindor/forms/shared.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace plindor::forms {

// GET /api/dash/advDetails (query)
struct AdvDetailsReq {
  // Text, while ServerId below is a number; each form with its own channel field keeps this
  // pairing.
  std::string ChannelId;
  std::string Day;
  // Text like Day, but its entry below carries no kDay, so it isn't bound to the day format.
  // UserChapterLogReq has a Days too, and there it is an integer.
  std::string Days;
  std::int64_t ServerId = 0;
  std::int32_t Flag = 0;
  // A member takes part in binding through its entry here, so a new member needs both the
  // declaration and a PLINDOR_KEY.
  PLINDOR_FIELDS(AdvDetailsReq, PLINDOR_KEY(ChannelId, "channel_id"), PLINDOR_KEY(Day, "Day", "day", kDay),
                 PLINDOR_KEY(Days, "Days", "days"), PLINDOR_KEY(ServerId, "server_id"), PLINDOR_KEY(Flag, "flag"))
};
// Pairs with PLINDOR_FORM_IMPL(AdvDetailsReq) in dash.cpp; a new form needs a line in both places.
PLINDOR_FORM(AdvDetailsReq)

// GET /api/dash/advEcharts (query)
struct QueryAdvEchartsReq {
  std::string ChannelId;
  // A plain integer has no state for "not sent", so a handler can't tell a missing position from
  // an explicit 0.
  std::int64_t PositionId = 0;
  std::string Day;
  // kDay is attached to Day and EndDay one by one; comparing the two is left to whoever reads the
  // form.
  std::string EndDay;
  std::int64_t ServerId = 0;
  PLINDOR_FIELDS(QueryAdvEchartsReq, PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(PositionId, "PositionId", "position_id"), PLINDOR_KEY(Day, "Day", "day", kDay),
                 PLINDOR_KEY(EndDay, "EndDay", "endDay", kDay), PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(QueryAdvEchartsReq)

// GET /api/dash/advReport (query)
struct AdvReportReq {
  std::string ChannelId;
  std::string Day;
  std::int64_t Page = 0;
  // The request key is pageSize here but perPage in LoginlogReq, although the member has the same
  // name. Moving these fields into a shared base would change the key for one of the two routes.
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  std::int32_t Flag = 0;
  PLINDOR_FIELDS(AdvReportReq, PLINDOR_KEY(ChannelId, "channel_id"), PLINDOR_KEY(Day, "Day", "day", kDay),
                 PLINDOR_KEY(Page, "Page", "page"), PLINDOR_KEY(PerPage, "PerPage", "pageSize"),
                 PLINDOR_KEY(ServerId, "server_id"), PLINDOR_KEY(Flag, "flag"))
};
PLINDOR_FORM(AdvReportReq)

// GET /api/dash/advSumm (query)
struct AdvSummReq : ChannelPageReq {
  std::int32_t Flag = 0;
  // 32 bits wide here and 64 in BasicReportReq, so code shared by the two forms should not assume
  // one type.
  std::int32_t IsExport = 0;
  // PLINDOR_BASE brings in the fields of ChannelPageReq; only the members added here are listed by
  // hand.
  PLINDOR_FIELDS(AdvSummReq, PLINDOR_BASE(ChannelPageReq), PLINDOR_KEY(Flag, "flag"),
                 PLINDOR_KEY(IsExport, "is_export"))
};
PLINDOR_FORM(AdvSummReq)

// GET /api/dash/advUserDetails (query); its handler answers a Check failure itself.
struct AdvUserDetailsReq {
  std::int64_t UserId = 0;
  // Arrives in milliseconds and is converted in place, so its unit depends on whether Check has
  // run.
  MillisRange EventAt;  // seconds after Check
  // Run it once per request: a second run would take the seconds left by the first for
  // milliseconds.
  std::optional<bind::BindError> Check();
  // The range is known under both event_at and event_at[], the latter being the usual way to
  // repeat a list key in a query.
  PLINDOR_FIELDS(AdvUserDetailsReq, PLINDOR_KEY(UserId, "user_id"), PLINDOR_KEY(EventAt, "event_at", "event_at[]"))
};
PLINDOR_FORM(AdvUserDetailsReq)

// GET /api/dash/basicReport
struct BasicReportReq : ChannelPageReq {
  std::int32_t Flag = 0;
  // Declared as a 64-bit integer although Flag beside it has 32 bits; the request key is_export is
  // the same as in AdvSummReq.
  std::int64_t IsExport = 0;
  PLINDOR_FIELDS(BasicReportReq, PLINDOR_BASE(ChannelPageReq), PLINDOR_KEY(Flag, "flag"),
                 PLINDOR_KEY(IsExport, "is_export"))
};
PLINDOR_FORM(BasicReportReq)

// GET /api/dash/basicRetention (query)
struct QueryBasicRetentionReq {
  std::string ChannelId;
  std::string Day;
  // The key is endDay in camel case, next to channel_id and server_id in snake case. The spellings
  // are part of the request format and can't be unified here alone.
  std::string EndDay;
  std::int64_t ServerId = 0;
  std::int32_t Flag = 0;
  PLINDOR_FIELDS(QueryBasicRetentionReq, PLINDOR_KEY(ChannelId, "channel_id"), PLINDOR_KEY(Day, "Day", "day", kDay),
                 PLINDOR_KEY(EndDay, "EndDay", "endDay", kDay), PLINDOR_KEY(ServerId, "server_id"),
                 PLINDOR_KEY(Flag, "flag"))
};
PLINDOR_FORM(QueryBasicRetentionReq)

// GET /api/dash/conditionReport
struct ConditionReportReq : ChannelPageReq {
  std::int32_t Flag = 0;
  // Flag is added on top of the base, as in AdvSummReq and BasicReportReq, because FirstAdvReq
  // uses the same base without it.
  PLINDOR_FIELDS(ConditionReportReq, PLINDOR_BASE(ChannelPageReq), PLINDOR_KEY(Flag, "flag"))
};
PLINDOR_FORM(ConditionReportReq)

// GET /api/dash/dieLog (query), /api/dash/conditionUsers, /api/dash/basicInfo (query)
struct DieDataReq : ListReq {
  // Built on ListReq, so the channel, days and server are declared here instead of coming from
  // ChannelPageReq. Three routes share this form: a change made for one of them reaches the other
  // two.
  std::string ChannelId;
  std::string Day;
  std::string EndDay;
  std::int64_t ServerId = 0;
  std::int32_t Flag = 0;
  PLINDOR_FIELDS(DieDataReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(Day, "Day", "day", kDay), PLINDOR_KEY(EndDay, "EndDay", "endDay", kDay),
                 PLINDOR_KEY(ServerId, "server_id"), PLINDOR_KEY(Flag, "flag"))
};
PLINDOR_FORM(DieDataReq)

// GET /api/dash/firstAdv (query), /api/dash/firstAdvStat (query)
struct FirstAdvReq : ChannelPageReq {
  // Adds no member of its own, but still lists the base so that the inherited fields are bound
  // under this type.
  PLINDOR_FIELDS(FirstAdvReq, PLINDOR_BASE(ChannelPageReq))
};
PLINDOR_FORM(FirstAdvReq)

// GET /api/dash/goodsReport, /api/dash/chapterPass, /api/dash/gudongInfo, /api/dash/usersMap (query)
struct GoodsReportReq : DayRangePageReq {
  // The only member beyond DayRangePageReq; all four routes above receive it, whether or not they
  // have a use for it.
  std::int32_t Flag = 0;
  PLINDOR_FIELDS(GoodsReportReq, PLINDOR_BASE(DayRangePageReq), PLINDOR_KEY(Flag, "flag"))
};
PLINDOR_FORM(GoodsReportReq)

// GET /api/dash/gradeDistribution (query)
struct GradeDistributionReq {
  std::string ChannelId;
  std::int64_t ServerId = 0;
  std::string Day;
  std::string EndDay;
  PLINDOR_FIELDS(GradeDistributionReq, PLINDOR_KEY(ChannelId, "channel_id"), PLINDOR_KEY(ServerId, "server_id"),
                 PLINDOR_KEY(Day, "Day", "day", kDay), PLINDOR_KEY(EndDay, "EndDay", "endDay", kDay))
};
PLINDOR_FORM(GradeDistributionReq)

// GET /api/dash/heroLevelDistribution (query)
struct HeroLevelDistributedReq {
  std::string ChannelId;
  std::string Day;
  std::int64_t StartLevel = 0;
  // StartLevel and EndLevel are independent numbers that both start at 0; the form doesn't order
  // them, so a start above the end reaches the handler as it is.
  std::int64_t EndLevel = 0;
  std::int64_t ServerId = 0;
  PLINDOR_FIELDS(HeroLevelDistributedReq, PLINDOR_KEY(ChannelId, "channel_id"), PLINDOR_KEY(Day, "Day", "day", kDay),
                 PLINDOR_KEY(StartLevel, "StartLevel", "startLevel"), PLINDOR_KEY(EndLevel, "EndLevel", "endLevel"),
                 PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(HeroLevelDistributedReq)

// GET /api/dash/loginlog
struct LoginlogReq {
  std::string ChannelId;
  std::int32_t EventId = 0;
  std::int32_t UserType = 0;
  std::string Day;
  std::int64_t Page = 0;
  // Bound from perPage, not from pageSize as in AdvReportReq.
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  PLINDOR_FIELDS(LoginlogReq, PLINDOR_KEY(ChannelId, "channel_id"), PLINDOR_KEY(EventId, "EventId", "eventId"),
                 PLINDOR_KEY(UserType, "UserType", "userType"), PLINDOR_KEY(Day, "Day", "day", kDay),
                 PLINDOR_KEY(Page, "Page", "page"), PLINDOR_KEY(PerPage, "PerPage", "perPage"),
                 PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(LoginlogReq)

// GET /api/dash/userChapterLog (query)
struct UserChapterLogReq {
  std::string ChannelId;
  std::string Day;
  // An integer here, unlike the text of the same name in AdvDetailsReq; the two can't be
  // exchanged.
  std::int64_t Days = 0;
  std::int64_t ChapterId = 0;
  std::int64_t Difficulty = 0;
  std::int64_t ServerId = 0;
  std::int32_t Flag = 0;
  // Day, Days and Difficulty each give a capitalised and a lower-case name, while ChapterId pairs
  // with the snake-case chapter_id.
  PLINDOR_FIELDS(UserChapterLogReq, PLINDOR_KEY(ChannelId, "channel_id"), PLINDOR_KEY(Day, "Day", "day", kDay),
                 PLINDOR_KEY(Days, "Days", "days"), PLINDOR_KEY(ChapterId, "ChapterId", "chapter_id"),
                 PLINDOR_KEY(Difficulty, "Difficulty", "difficulty"), PLINDOR_KEY(ServerId, "server_id"),
                 PLINDOR_KEY(Flag, "flag"))
};
PLINDOR_FORM(UserChapterLogReq)

}  // namespace plindor::forms
