// Request forms of player accounts, moderation and log views: currency-change, login, battle and
// chat logs, chat reports, migration, redeem codes, player attributes, rankings, retrofit
// loadouts and account bans. Plain values, owned by one request's task.
#pragma once

#include "plindor/platform/bind/error.hpp"
#include "plindor/forms/blocks.hpp"
#include "plindor/forms/range.hpp"
#include "plindor/forms/shared.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plindor::forms {

// GET /api/changedLogs/list
struct ChangedLogsListReq : ListReq {
  std::string ChannelId;
  std::int64_t UserId = 0;
  std::int32_t Source = 0;
  // Check refuses a span above 31 days, measured after the conversion.
  MillisRange Createtime;  // seconds after Check
  std::int32_t ServerId = 0;
  // Checks the range alone; ChannelId, UserId, Source and ServerId pass through as bound.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(ChangedLogsListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(UserId, "user_id"), PLINDOR_KEY(Source, "source"),
                 PLINDOR_KEY(Createtime, "createtime", "createtime[]"), PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(ChangedLogsListReq)

// GET /api/changedLogs/statistics
struct ConsumptionStatisticsReq : ListReq {
  std::string ChannelId;
  std::int64_t Type = 0;
  std::int32_t Source = 0;
  MillisRange Createtime;
  // Check hands this member to the range check as the place for the day texts, so do not rely on a
  // value bound from the request surviving it.
  std::vector<std::string> Date;  // the two local day texts after Check
  // Has to be above 0; Check refuses the initial value, which makes the server mandatory here.
  std::int32_t ServerId = 0;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(ConsumptionStatisticsReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(Type, "type"), PLINDOR_KEY(Source, "source"),
                 PLINDOR_KEY(Createtime, "createtime", "createtime[]"), PLINDOR_KEY(Date, "date", "date[]"),
                 PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(ConsumptionStatisticsReq)

// GET /api/chat/download
struct DownloadChatLogReq {
  // Kept exactly as bound: the form declares no Check, so code that opens the path has to do its
  // own tests.
  std::string Path;
  PLINDOR_FIELDS(DownloadChatLogReq, PLINDOR_KEY(Path, "path"))
};
PLINDOR_FORM(DownloadChatLogReq)

// GET /api/chat/logList
struct ChatLogListReq {
  std::int32_t ServerId = 0;
  std::int32_t ChatChannel = 0;
  // BeforeId, CurrentId and LaterId are independent members; the struct neither orders them nor
  // demands that just one be set.
  std::int64_t BeforeId = 0;
  std::int64_t CurrentId = 0;
  std::int64_t LaterId = 0;
  PLINDOR_FIELDS(ChatLogListReq, PLINDOR_KEY(ServerId, "server_id"), PLINDOR_KEY(ChatChannel, "chat_channel"),
                 PLINDOR_KEY(BeforeId, "before_id"), PLINDOR_KEY(CurrentId, "current_id"),
                 PLINDOR_KEY(LaterId, "later_id"))
};
PLINDOR_FORM(ChatLogListReq)

// GET /api/chat/msgList
struct ChatMsgListReq : ListReq {
  std::int32_t ServerId = 0;
  // A list, where ChatLogListReq takes a single channel. With no optional around it, a filter that
  // was not sent and an empty one look the same.
  std::vector<std::int32_t> ChatChannel;
  std::int64_t PlayerId = 0;
  // The form declares no Check of its own, so nothing here converts the range to seconds or tests
  // its length; the code that uses it has to.
  MillisRange CreateTime;
  std::int64_t IsExport = 0;
  PLINDOR_FIELDS(ChatMsgListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ServerId, "server_id"),
                 PLINDOR_KEY(ChatChannel, "chat_channel", "chat_channel[]"), PLINDOR_KEY(PlayerId, "player_id"),
                 PLINDOR_KEY(CreateTime, "create_time", "create_time[]"), PLINDOR_KEY(IsExport, "is_export"))
};
PLINDOR_FORM(ChatMsgListReq)

// GET /api/chat/reportList
struct ChatReportListReq : ListReq {
  std::int32_t ServerId = 0;
  std::int32_t ClanServerId = 0;
  std::int32_t ClanChatChannel = 0;
  std::int64_t PlayerId = 0;
  std::int64_t ClanPlayerId = 0;
  // Two separate ranges, neither converted nor compared here; each may be absent on its own.
  MillisRange CreateTime;
  MillisRange ClanTime;
  // A list, so the request can carry more than one sort entry; their order is kept by the vector.
  std::vector<SorterModel> Sorter;
  std::int64_t IsExport = 0;
  PLINDOR_FIELDS(ChatReportListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ServerId, "server_id"),
                 PLINDOR_KEY(ClanServerId, "clan_server_id"), PLINDOR_KEY(ClanChatChannel, "clan_chat_channel"),
                 PLINDOR_KEY(PlayerId, "player_id"), PLINDOR_KEY(ClanPlayerId, "clan_player_id"),
                 PLINDOR_KEY(CreateTime, "create_time", "create_time[]"),
                 PLINDOR_KEY(ClanTime, "clan_time", "clan_time[]"), PLINDOR_KEY(Sorter, "sorter", "sorter[]"),
                 PLINDOR_KEY(IsExport, "is_export"))
};
PLINDOR_FORM(ChatReportListReq)

// GET /api/dash/export/statistics
struct StatisticsExportReq {
  std::int64_t SearchDay = 0;
  // Lists the same name in two spellings that differ only in the first letter; keep both.
  PLINDOR_FIELDS(StatisticsExportReq, PLINDOR_KEY(SearchDay, "searchDay", "SearchDay"))
};
PLINDOR_FORM(StatisticsExportReq)

// GET /api/dash/fightingExport
struct FightingExportReq {
  std::int64_t Id = 0;
  std::int64_t UserId = 0;
  std::int32_t ChapterId = 0;
  std::int32_t Difficulty = 0;
  // A plain text where FightingListReq has a MillisRange under the same name, which is why this
  // form's Check does the splitting itself.
  std::string EventAt;                 // "start,end" in milliseconds
  // Has no request name and is empty until Check has passed the count and order tests; from then
  // on it holds exactly two values, start before or equal to end.
  std::vector<std::int64_t> EventStamp;  // start and end in seconds, filled by Check
  // Refuses anything but two comma-separated parts, an end before the start, and a span of more
  // than one day.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(FightingExportReq, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(UserId, "user_id", "playerId"),
                 PLINDOR_KEY(ChapterId, "chapter_id"), PLINDOR_KEY(Difficulty, "difficulty"),
                 PLINDOR_KEY(EventAt, "event_at"))
};
PLINDOR_FORM(FightingExportReq)

// GET /api/dash/fightingList
struct FightingListReq : ListReq {
  std::int64_t Id = 0;
  std::int64_t UserId = 0;
  std::int32_t ChapterId = 0;
  std::int32_t Difficulty = 0;
  // Changed in place, so the unit depends on whether Check has run; do not pass the form on before
  // that.
  MillisRange EventAt;  // seconds after Check
  std::optional<bind::BindError> Check();
  // UserId carries both "user_id" and "playerId"; the export and login forms list the same pair.
  PLINDOR_FIELDS(FightingListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Id, "id"),
                 PLINDOR_KEY(UserId, "user_id", "playerId"), PLINDOR_KEY(ChapterId, "chapter_id"),
                 PLINDOR_KEY(Difficulty, "difficulty"), PLINDOR_KEY(EventAt, "event_at", "event_at[]"))
};
PLINDOR_FORM(FightingListReq)

// GET /api/dash/loginList
struct LoginLogListReq : ListReq {
  std::int64_t Id = 0;
  std::int64_t UserId = 0;
  MillisRange EventAt;  // seconds after Check
  // Nothing but the range is tested; an Id or UserId of 0 is accepted.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(LoginLogListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Id, "id"),
                 PLINDOR_KEY(UserId, "user_id", "playerId"), PLINDOR_KEY(EventAt, "event_at", "event_at[]"))
};
PLINDOR_FORM(LoginLogListReq)

// GET /api/gm/chatLog/info
struct ChatLogInfoReq : ListReq {
  // Mandatory through Check, which refuses an empty text before it looks at the range.
  std::string OpenId;
  MillisRange Time;  // seconds after Check; today when not sent
  // After success Time holds a value even when none was sent, so readers need not handle an absent
  // range.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(ChatLogInfoReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(OpenId, "openId"),
                 PLINDOR_KEY(Time, "time", "time[]"))
};
PLINDOR_FORM(ChatLogInfoReq)

// GET /api/gm/chatLog/playerList
struct ChatLogPlayerListReq : ListReq {
  MillisRange Time;  // seconds after Check; today when not sent
  // Kept next to OpenId without any precedence between the two; unlike PlayerLookupReq, this
  // form's Check clears neither.
  std::int64_t AccId = 0;
  std::string Name;
  std::string Text;
  // Check appends "@wx" when the text has no "@", the opposite of PlayerLookupReq, which removes
  // that ending. Do not carry an open id from one form to the other unchanged.
  std::string OpenId;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(ChatLogPlayerListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Time, "time", "time[]"),
                 PLINDOR_KEY(AccId, "accId"), PLINDOR_KEY(Name, "name", "playerName"), PLINDOR_KEY(Text, "text"),
                 PLINDOR_KEY(OpenId, "openId"))
};
PLINDOR_FORM(ChatLogPlayerListReq)

// POST /api/migrate/complete
struct MigrateCompleteReq {
  std::int64_t PlayerId = 0;
  // Refuses a PlayerId of 0 or below, so the initial value counts as missing.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(MigrateCompleteReq, PLINDOR_KEY(PlayerId, "player_id"))
};
PLINDOR_FORM(MigrateCompleteReq)

// POST /api/migrate/userInfo
struct MigrateUserInfoReq {
  std::int64_t PlayerId = 0;
  // The same test and message as in MigrateCompleteReq; change the two together.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(MigrateUserInfoReq, PLINDOR_KEY(PlayerId, "player_id"))
};
PLINDOR_FORM(MigrateUserInfoReq)

// POST /api/peripherals/receiveCdk
struct PeripheralsReceiveCdk {
  std::string Sn;
  // Must be at least 8 bytes long to pass Check.
  std::string OpenId;
  // Sn is tested first, so its message wins when both texts are empty.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(PeripheralsReceiveCdk, PLINDOR_KEY(Sn, "sn"), PLINDOR_KEY(OpenId, "openId"))
};
PLINDOR_FORM(PeripheralsReceiveCdk)

// GET /api/playerAttr/get
struct PlayerAttrGetReq : RequiredPlayerReq {
  // Adds no fields; the members and their names come from RequiredPlayerReq, so a change there
  // reaches every form built on it.
  PLINDOR_FIELDS(PlayerAttrGetReq, PLINDOR_BASE(RequiredPlayerReq))
};
PLINDOR_FORM(PlayerAttrGetReq)

// GET /api/playerAttr/getAll
struct PlayerAttrGetAllReq {
  std::int64_t AccId = 0;
  // Marked mandatory in the key entry, where the migration forms use a Check for the same purpose.
  PLINDOR_FIELDS(PlayerAttrGetAllReq, PLINDOR_KEY(AccId, "accId", bind::kRequired))
};
PLINDOR_FORM(PlayerAttrGetAllReq)

// GET /api/playerMaterial/equipments
struct PlayerEquipmentsReq : ListReq {
  std::int64_t PlayerId = 0;
  // The name is "playerid" in one word, as in the ban forms, while the log and migration forms
  // write "player_id".
  PLINDOR_FIELDS(PlayerEquipmentsReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(PlayerId, "playerid", bind::kRequired))
};
PLINDOR_FORM(PlayerEquipmentsReq)

// GET /api/ranking/advRanking
struct AdvRankingReq : ListReq {
  std::int64_t ServerId = 0;
  MillisRange Createtime;  // seconds after Check
  // ServerId is not tested, so a ranking request with 0 is accepted.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(AdvRankingReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ServerId, "server_id"),
                 PLINDOR_KEY(Createtime, "createtime", "createtime[]"))
};
PLINDOR_FORM(AdvRankingReq)

// GET /api/ranking/diamondRanking
struct DiamondRankingReq : ListReq {
  // Passed through untested; Check looks at the range alone.
  std::int64_t Type = 0;
  MillisRange Createtime;  // seconds after Check
  std::int32_t ServerId = 0;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(DiamondRankingReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Type, "type"),
                 PLINDOR_KEY(Createtime, "createtime", "createtime[]"), PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(DiamondRankingReq)

// GET /api/ranking/itemRanking
struct ItemRankingReq : ListReq {
  // Check demands a value above 0, but only after the range is accepted, so a bad range is
  // reported first.
  std::int64_t Source = 0;
  MillisRange Createtime;  // seconds after Check
  std::int32_t ServerId = 0;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(ItemRankingReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Source, "source"),
                 PLINDOR_KEY(Createtime, "createtime", "createtime[]"), PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(ItemRankingReq)

// GET /api/ranking/levelRanking
struct LevelRankingReq : ListReq {
  // The only condition of this form: it has to be above 0. There is no time range to convert.
  std::int64_t ServerId = 0;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(LevelRankingReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(LevelRankingReq)

// GET /api/ranking/loginRanking
struct LoginRankingReq : ListReq {
  std::int64_t ServerId = 0;
  MillisRange Createtime;  // seconds after Check
  // Converts the range in place and leaves ServerId untested.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(LoginRankingReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ServerId, "server_id"),
                 PLINDOR_KEY(Createtime, "createtime", "createtime[]"))
};
PLINDOR_FORM(LoginRankingReq)

// POST /api/retrofit/delete
struct RetrofitDeleteReq : IdReq {
  // The id and its request name are inherited from IdReq, which the group delete form shares.
  PLINDOR_FIELDS(RetrofitDeleteReq, PLINDOR_BASE(IdReq))
};
PLINDOR_FORM(RetrofitDeleteReq)

// POST /api/retrofit/edit
struct RetrofitEditReq {
  // The struct declares no Check, so an Id or GroupId of 0 reaches the code that uses the form.
  std::int64_t Id = 0;
  std::string Name;
  std::int64_t GroupId = 0;
  std::int64_t Type = 0;
  std::int64_t Mid = 0;
  std::int64_t Nums = 0;
  std::int64_t Sort = 0;
  std::int32_t Status = 0;
  PLINDOR_FIELDS(RetrofitEditReq, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Name, "name"), PLINDOR_KEY(GroupId, "groupId"),
                 PLINDOR_KEY(Type, "type"), PLINDOR_KEY(Mid, "mid"), PLINDOR_KEY(Nums, "nums"),
                 PLINDOR_KEY(Sort, "sort"), PLINDOR_KEY(Status, "status"))
};
PLINDOR_FORM(RetrofitEditReq)

// GET /api/retrofit/list
struct RetrofitListReq : ListReq {
  std::int64_t GroupId = 0;
  // Accepts everything at present; a rule for GroupId would go into its body in player.cpp.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(RetrofitListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(GroupId, "groupId"))
};
PLINDOR_FORM(RetrofitListReq)

// GET /api/retrofitGroup/addPlayer
struct RetrofitGroupAddPlayerReq {
  std::int64_t Id = 0;
  std::int64_t UserId = 0;
  // Also accepts everything, so Id and UserId may both still be 0 afterwards.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(RetrofitGroupAddPlayerReq, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(UserId, "userId"))
};
PLINDOR_FORM(RetrofitGroupAddPlayerReq)

// POST /api/retrofitGroup/delete
struct RetrofitGroupDeleteReq : IdReq {
  PLINDOR_FIELDS(RetrofitGroupDeleteReq, PLINDOR_BASE(IdReq))
};
PLINDOR_FORM(RetrofitGroupDeleteReq)

// POST /api/retrofitGroup/edit
struct RetrofitGroupEditReq {
  std::int64_t Id = 0;
  std::string Name;
  std::string Remark;
  std::int64_t Sort = 0;
  std::int32_t Status = 0;
  // All five members are named here; one left out would keep its initial value whatever the
  // request says.
  PLINDOR_FIELDS(RetrofitGroupEditReq, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Name, "name"),
                 PLINDOR_KEY(Remark, "remark"), PLINDOR_KEY(Sort, "sort"), PLINDOR_KEY(Status, "status"))
};
PLINDOR_FORM(RetrofitGroupEditReq)

// GET /api/retrofitGroup/list
struct RetrofitGroupListReq : ListReq {
  // Has no filter of its own to test and always returns an empty optional.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(RetrofitGroupListReq, PLINDOR_BASE(ListReq))
};
PLINDOR_FORM(RetrofitGroupListReq)

// GET /api/signin/count
struct SigninCountReq : RequiredPlayerReq {
  PLINDOR_FIELDS(SigninCountReq, PLINDOR_BASE(RequiredPlayerReq))
};
PLINDOR_FORM(SigninCountReq)

// A player by id, open id or account id, as the ban list and the account search take it.
struct PlayerLookupReq : ListReq {
  // Set to 0 by Check when an account id or an open id is present, so at most one kind of key is
  // left for the lookup.
  std::int64_t Id = 0;
  std::string OpenId;
  std::int64_t AccId = 0;
  // The account id wins over the open id, which wins over the player id; "@wx" is dropped.
  std::optional<bind::BindError> Check();
  // Has no PLINDOR_FORM line, since requests are bound to the two derived forms and not to this
  // struct.
  PLINDOR_FIELDS(PlayerLookupReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Id, "id"), PLINDOR_KEY(OpenId, "openId"),
                 PLINDOR_KEY(AccId, "accId"))
};

// GET /api/userAccount/banList
struct UserAccountBanListReq : PlayerLookupReq {
  // Inherits the members and Check alike, so the precedence of the three ids is the same as in
  // UserAccountSearchReq.
  PLINDOR_FIELDS(UserAccountBanListReq, PLINDOR_BASE(PlayerLookupReq))
};
PLINDOR_FORM(UserAccountBanListReq)

// POST /api/userAccount/banUserChat
struct BanChatReq {
  std::int64_t PlayerId = 0;
  std::int32_t Ban = 0;
  // Stored as sent; the struct neither converts it nor compares it with Ban.
  std::int64_t DeadlineTime = 0;
  std::string Reason;
  PLINDOR_FIELDS(BanChatReq, PLINDOR_KEY(PlayerId, "playerid"), PLINDOR_KEY(Ban, "ban"),
                 PLINDOR_KEY(DeadlineTime, "deadline_time"), PLINDOR_KEY(Reason, "reason"))
};
PLINDOR_FORM(BanChatReq)

// POST /api/userAccount/compatibilityTestVerify
struct CompatibilityTestVerifyReq {
  std::int64_t ProduceUserId = 0;
  std::int64_t Service = 0;
  // Tests Service before ProduceUserId; both have to be above 0.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(CompatibilityTestVerifyReq, PLINDOR_KEY(ProduceUserId, "produceUserId"),
                 PLINDOR_KEY(Service, "service"))
};
PLINDOR_FORM(CompatibilityTestVerifyReq)

// GET /api/userAccount/get
struct UserAccountGetReq : RequiredPlayerReq {
  PLINDOR_FIELDS(UserAccountGetReq, PLINDOR_BASE(RequiredPlayerReq))
};
PLINDOR_FORM(UserAccountGetReq)

// GET /api/userAccount/list: the range filters arrive as texts ("1.5k", "2M" for coins).
struct UserAccountListReq : ListReq {
  std::string ChannelId;
  std::int64_t Id = 0;
  std::string Nickname;
  std::string OpenId;
  std::int32_t Ban = 0;
  MillisRange Createtime;  // seconds after Check
  // Optional, so a filter that was not sent differs from an empty list: Check accepts the first
  // and refuses the second. The same holds for Coin and Level.
  std::optional<std::vector<std::string>> Diamond;
  std::optional<std::vector<std::string>> Coin;
  std::optional<std::vector<std::string>> Level;
  // More lenient than the three above: a list without exactly two entries is ignored instead of
  // refused.
  std::optional<std::vector<std::string>> Stamina;
  std::vector<SorterModel> Sorter;
  std::int64_t ServerId = 0;
  // Filled by Check from the texts.
  std::vector<std::int64_t> CoinBetween;
  // Each of these lists is either empty, meaning no such filter, or holds two values; test the
  // size before indexing. The two amount lists keep the order in which the bounds were sent.
  std::vector<std::int64_t> DiamondBetween;
  // After a successful Check the first value is not above the second; the same goes for
  // StaminaBetween.
  std::vector<std::int64_t> LevelBetween;
  std::vector<std::int64_t> StaminaBetween;
  // Appends to the amount lists and converts Createtime in place, so it is meant to run once on a
  // freshly bound form.
  std::optional<bind::BindError> Check();
  // The four derived lists are left out on purpose of the names: only their text counterparts come
  // from the request.
  PLINDOR_FIELDS(UserAccountListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Nickname, "nickname"), PLINDOR_KEY(OpenId, "openId"),
                 PLINDOR_KEY(Ban, "ban"), PLINDOR_KEY(Createtime, "createtime", "createtime[]"),
                 PLINDOR_KEY(Diamond, "diamond", "diamond[]"), PLINDOR_KEY(Coin, "coin", "coin[]"),
                 PLINDOR_KEY(Level, "level", "level[]"), PLINDOR_KEY(Stamina, "stamina", "stamina[]"),
                 PLINDOR_KEY(Sorter, "sorter", "sorter[]"), PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(UserAccountListReq)

// GET /api/userAccount/searchList
struct UserAccountSearchReq : PlayerLookupReq {
  // Differs from UserAccountBanListReq in type only, which gives each route a form of its own.
  PLINDOR_FIELDS(UserAccountSearchReq, PLINDOR_BASE(PlayerLookupReq))
};
PLINDOR_FORM(UserAccountSearchReq)

// POST /api/userAccount/userBan
struct UserAccountBanReq {
  std::int64_t PlayerId = 0;
  // Passed through as any 32-bit value; this struct does not limit it to a set of states.
  std::int32_t Ban = 0;
  std::string Reason;
  PLINDOR_FIELDS(UserAccountBanReq, PLINDOR_KEY(PlayerId, "playerid"), PLINDOR_KEY(Ban, "ban"),
                 PLINDOR_KEY(Reason, "reason"))
};
PLINDOR_FORM(UserAccountBanReq)

}  // namespace plindor::forms
