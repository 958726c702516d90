// Request forms of the game feature dashboards: chapters, disconnects, the seven-day event,
// boss, duel, expedition, idioms, gems, ranked matches, level output, limited gifts and
// treasures. Most of these routes use query binding. Plain values, owned by one request's task.
#pragma once

#include "plindor/forms/blocks.hpp"
#include "plindor/forms/shared.hpp"

#include <cstdint>
#include <string>

namespace plindor::forms {

// A player id under "player_id" that must be sent.
struct RequiredChapterPlayerReq {
  // A plain integer has no unset state, so whether the id was sent is a matter for the rule on the
  // key, not for this starting 0.
  std::int64_t PlayerId = 0;
  // The required rule sits on the key here, and both chapter lists take it over through
  // PLINDOR_BASE. Loosening it here loosens both.
  PLINDOR_FIELDS(RequiredChapterPlayerReq, PLINDOR_KEY(PlayerId, "player_id", bind::kRequired))
};

// GET /api/chapter/activityList
struct ChapterActivityListReq : RequiredChapterPlayerReq {
  // Naming the base is what brings player_id into this form's field list; C++ inheritance alone
  // gives the member but not its key. A field added here needs a PLINDOR_KEY beside the base.
  PLINDOR_FIELDS(ChapterActivityListReq, PLINDOR_BASE(RequiredChapterPlayerReq))
};
PLINDOR_FORM(ChapterActivityListReq)

// GET /api/chapter/ordinaryList
struct ChapterOrdinaryListReq : RequiredChapterPlayerReq {
  // The same fields as the activity list, yet a type of its own, so a field added for one route
  // does not appear on the other.
  PLINDOR_FIELDS(ChapterOrdinaryListReq, PLINDOR_BASE(RequiredChapterPlayerReq))
};
PLINDOR_FORM(ChapterOrdinaryListReq)

// GET /api/chapter/reconnect (query)
struct ChapterReconnectReq : ListReq {
  std::string ChannelId;
  std::string Day;
  std::string EndDay;
  std::int64_t ServerId = 0;
  // Day and EndDay register two names each and carry the kDay rule; channel_id and server_id have
  // one name. The names are literals, so renaming a member leaves the request format as it is.
  PLINDOR_FIELDS(ChapterReconnectReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(Day, "Day", "day", kDay), PLINDOR_KEY(EndDay, "EndDay", "endDay", kDay),
                 PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(ChapterReconnectReq)

// GET /api/dash/bossInfo (query)
struct BossReportReq : DayRangePageReq {
  // The day range and paging come from a base shared with the duel, expedition, idiom, gem,
  // grandmaster and treasure reports below. A key changed in DayRangePageReq changes on all of
  // those routes.
  PLINDOR_FIELDS(BossReportReq, PLINDOR_BASE(DayRangePageReq))
};
PLINDOR_FORM(BossReportReq)

// GET /api/dash/disconnectList (query)
struct DisconnectListReq : DayRangeListReq {
  // Built on the list base rather than the page base of the boss report; the limited gift list is
  // the other form here that uses it.
  PLINDOR_FIELDS(DisconnectListReq, PLINDOR_BASE(DayRangeListReq))
};
PLINDOR_FORM(DisconnectListReq)

// GET /api/dash/duelInfo (query)
struct DuelReportReq : DayRangePageReq {
  PLINDOR_FIELDS(DuelReportReq, PLINDOR_BASE(DayRangePageReq))
};
PLINDOR_FORM(DuelReportReq)

// GET /api/dash/expeditionFloor (query)
struct ExpeditionFloorReq {
  std::string ChannelId;
  std::string Day;
  std::int64_t ServerId = 0;
  // A single day with no EndDay and no page fields, so this form can express neither a range nor a
  // page.
  PLINDOR_FIELDS(ExpeditionFloorReq, PLINDOR_KEY(ChannelId, "channel_id"), PLINDOR_KEY(Day, "Day", "day", kDay),
                 PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(ExpeditionFloorReq)

// GET /api/dash/expeditionInfo (query)
struct ExpeditionReportReq : DayRangePageReq {
  PLINDOR_FIELDS(ExpeditionReportReq, PLINDOR_BASE(DayRangePageReq))
};
PLINDOR_FORM(ExpeditionReportReq)

// GET /api/dash/idiomInfo (query)
struct IdiomReportReq : DayRangePageReq {
  PLINDOR_FIELDS(IdiomReportReq, PLINDOR_BASE(DayRangePageReq))
};
PLINDOR_FORM(IdiomReportReq)

// GET /api/dash/levelOutputLog (query)
struct LevelOutputReq : LevelRangePageReq {
  // Shares its level range and paging with TreasurePlayerLevelReq, so an edit to LevelRangePageReq
  // must suit both routes.
  PLINDOR_FIELDS(LevelOutputReq, PLINDOR_BASE(LevelRangePageReq))
};
PLINDOR_FORM(LevelOutputReq)

// GET /api/dash/sevenAward (query)
struct SevenAwardReq : DayPageReq {
  PLINDOR_FIELDS(SevenAwardReq, PLINDOR_BASE(DayPageReq))
};
PLINDOR_FORM(SevenAwardReq)

// GET /api/dash/sevenBasic (query)
struct SevenBasicReq : ChannelPageReq {
  // The two other seven-day forms build on DayPageReq; this one takes the channel base instead.
  PLINDOR_FIELDS(SevenBasicReq, PLINDOR_BASE(ChannelPageReq))
};
PLINDOR_FORM(SevenBasicReq)

// GET /api/dash/sevenTask (query)
struct SevenTaskReq : DayPageReq {
  PLINDOR_FIELDS(SevenTaskReq, PLINDOR_BASE(DayPageReq))
};
PLINDOR_FORM(SevenTaskReq)

// GET /api/gem/gemLog (query)
struct GemReportReq : DayRangePageReq {
  PLINDOR_FIELDS(GemReportReq, PLINDOR_BASE(DayRangePageReq))
};
PLINDOR_FORM(GemReportReq)

// GET /api/gem/partStat (query)
struct GemPartStatReq : ServerReq {
  // ServerReq also carries the gem and treasure star statistics, so a field added to it shows up
  // on three routes.
  PLINDOR_FIELDS(GemPartStatReq, PLINDOR_BASE(ServerReq))
};
PLINDOR_FORM(GemPartStatReq)

// GET /api/gem/stat (query)
struct GemStatReq : ServerReq {
  PLINDOR_FIELDS(GemStatReq, PLINDOR_BASE(ServerReq))
};
PLINDOR_FORM(GemStatReq)

// GET /api/grandmaster/dan (query)
struct GrandmasterDanReq {
  // A number without the kDay rule, unlike the text Day fields of the other forms. The two cannot
  // be swapped without changing what callers send.
  std::int64_t Date = 0;
  std::string ChannelId;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  // PerPage pairs with "pageSize", not with a lower-case copy of its own name as Page does with
  // "page". Following the pattern blindly would register a key that callers do not use.
  PLINDOR_FIELDS(GrandmasterDanReq, PLINDOR_KEY(Date, "Date", "date"), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(Page, "Page", "page"), PLINDOR_KEY(PerPage, "PerPage", "pageSize"),
                 PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(GrandmasterDanReq)

// GET /api/grandmaster/get (query)
struct GetGrandmasterReq : RequiredPlayerReq {
  // Uses RequiredPlayerReq, not the chapter base above, so a change to the chapter forms'
  // player_id key does not reach this route.
  PLINDOR_FIELDS(GetGrandmasterReq, PLINDOR_BASE(RequiredPlayerReq))
};
PLINDOR_FORM(GetGrandmasterReq)

// GET /api/grandmaster/list (query)
struct GrandmasterReportReq : DayRangePageReq {
  PLINDOR_FIELDS(GrandmasterReportReq, PLINDOR_BASE(DayRangePageReq))
};
PLINDOR_FORM(GrandmasterReportReq)

// GET /api/grandmaster/match (query)
struct GrandmasterMatchReq {
  std::int32_t StartSeconds = 0;
  std::int32_t EndSeconds = 0;
  std::int32_t Type = 0;
  // Only a seconds range and a type: there is no date, channel, server or page to narrow the
  // result with. Both bounds are 32-bit, so the highest value is 2147483647.
  PLINDOR_FIELDS(GrandmasterMatchReq, PLINDOR_KEY(StartSeconds, "StartSeconds", "startSeconds"),
                 PLINDOR_KEY(EndSeconds, "EndSeconds", "endSeconds"), PLINDOR_KEY(Type, "Type", "type"))
};
PLINDOR_FORM(GrandmasterMatchReq)

// GET /api/grandmaster/seconds (query)
struct GrandmasterSecondsReq {
  std::int64_t Date = 0;
  std::string ChannelId;
  std::int32_t StartSeconds = 0;
  std::int32_t EndSeconds = 0;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  // Joins the date, channel, server and paging of the dan form with the seconds range of the match
  // form. They are listed one by one, so a change to either form has to be repeated here by hand.
  PLINDOR_FIELDS(GrandmasterSecondsReq, PLINDOR_KEY(Date, "Date", "date"), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(StartSeconds, "StartSeconds", "startSeconds"),
                 PLINDOR_KEY(EndSeconds, "EndSeconds", "endSeconds"), PLINDOR_KEY(Page, "Page", "page"),
                 PLINDOR_KEY(PerPage, "PerPage", "pageSize"), PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(GrandmasterSecondsReq)

// POST /api/grandmaster/setDanScore
struct SetGrandmasterDanScoreReq : RequiredPlayerReq {
  // A sent 0 and a value that was never bound look the same in this member.
  std::int64_t DanScore = 0;
  // The lower-case name comes first here, while the other two-name keys of these forms start with
  // the capitalised one. Keep this order when copying lines between forms.
  PLINDOR_FIELDS(SetGrandmasterDanScoreReq, PLINDOR_BASE(RequiredPlayerReq),
                 PLINDOR_KEY(DanScore, "danScore", "DanScore"))
};
PLINDOR_FORM(SetGrandmasterDanScoreReq)

// GET /api/grandmaster/waves (query)
struct GrandmasterWavesReq {
  std::int64_t Date = 0;
  std::string ChannelId;
  std::int32_t StartWaves = 0;
  std::int32_t EndWaves = 0;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  // The same layout as the seconds form with waves as the range. The bounds are carried as two
  // independent values; the form itself does not put them in order.
  PLINDOR_FIELDS(GrandmasterWavesReq, PLINDOR_KEY(Date, "Date", "date"), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(StartWaves, "StartWaves", "startWaves"), PLINDOR_KEY(EndWaves, "EndWaves", "endWaves"),
                 PLINDOR_KEY(Page, "Page", "page"), PLINDOR_KEY(PerPage, "PerPage", "pageSize"),
                 PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(GrandmasterWavesReq)

// GET /api/limitgift/list
struct LimitGiftListReq : DayRangeListReq {
  PLINDOR_FIELDS(LimitGiftListReq, PLINDOR_BASE(DayRangeListReq))
};
PLINDOR_FORM(LimitGiftListReq)

// GET /api/treasure/level (query)
struct TreasureLevelReq {
  std::string ChannelId;
  // The level bounds are declared here and not taken from LevelRangePageReq, so edits to that base
  // leave this route alone.
  std::int64_t StartLevel = 0;
  std::int64_t EndLevel = 0;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  PLINDOR_FIELDS(TreasureLevelReq, PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(StartLevel, "StartLevel", "startLevel"), PLINDOR_KEY(EndLevel, "EndLevel", "endLevel"),
                 PLINDOR_KEY(Page, "Page", "page"), PLINDOR_KEY(PerPage, "PerPage", "pageSize"),
                 PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(TreasureLevelReq)

// GET /api/treasure/list (query)
struct TreasureReportReq : DayRangePageReq {
  PLINDOR_FIELDS(TreasureReportReq, PLINDOR_BASE(DayRangePageReq))
};
PLINDOR_FORM(TreasureReportReq)

// GET /api/treasure/playerLevel (query)
struct TreasurePlayerLevelReq : LevelRangePageReq {
  PLINDOR_FIELDS(TreasurePlayerLevelReq, PLINDOR_BASE(LevelRangePageReq))
};
PLINDOR_FORM(TreasurePlayerLevelReq)

// GET /api/treasure/star (query)
struct TreasureStarReq : ServerReq {
  PLINDOR_FIELDS(TreasureStarReq, PLINDOR_BASE(ServerReq))
};
PLINDOR_FORM(TreasureStarReq)

// GET /api/treasure_chest/list (query)
struct TreasureChestReportReq {
  std::string Day;
  std::string EndDay;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t ServerId = 0;
  // There is no channel key, so this list can be narrowed by days and server only. Both day fields
  // carry kDay, as in the reconnect form.
  PLINDOR_FIELDS(TreasureChestReportReq, PLINDOR_KEY(Day, "Day", "day", kDay), PLINDOR_KEY(EndDay, "EndDay", "endDay", kDay),
                 PLINDOR_KEY(Page, "Page", "page"), PLINDOR_KEY(PerPage, "PerPage", "pageSize"),
                 PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(TreasureChestReportReq)

}  // namespace plindor::forms
