// Request forms of the GM operations: alarms, GM actions on players, letters, notices, tool
// restarts, client versions and rankings. Plain values, owned by one request's task.
#pragma once

#include "plindor/platform/bind/error.hpp"
#include "plindor/forms/blocks.hpp"
#include "plindor/forms/email.hpp"
#include "plindor/forms/range.hpp"
#include "plindor/forms/shared.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plindor::forms {

// GET /api/alarm/attr/list
struct AlarmAttrReq : ListReq {
  // ChapterId, RoomId and Level have no rule in Check; a value left out stays 0 and passes.
  std::int64_t ChapterId = 0;
  std::int64_t RoomId = 0;
  std::int64_t Level = 0;
  // Must be above 0, so a request that leaves it out is refused.
  std::int64_t PlayerId = 0;
  // With one value, or three, nothing is tested or converted: a reader must see exactly two before
  // treating them as seconds.
  MillisRange Time;  // seconds after Check when two values were sent
  // Run it once per form; a second pass would take the converted seconds for milliseconds.
  std::optional<bind::BindError> Check();
  // A new field needs an entry here, since its declaration alone ties it to no request key. Time
  // has a second, bracketed key, a common spelling for repeated query parameters.
  PLINDOR_FIELDS(AlarmAttrReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ChapterId, "chapter_id"),
                 PLINDOR_KEY(RoomId, "room_id"), PLINDOR_KEY(Level, "level"), PLINDOR_KEY(PlayerId, "player_id"),
                 PLINDOR_KEY(Time, "time", "time[]"))
};
// Goes together with the PLINDOR_FORM_IMPL line of the same name in gm.cpp.
PLINDOR_FORM(AlarmAttrReq)

// GET /api/alarm/cheating/list
struct AlarmCheatingReq : ListReq {
  // Unlike in AlarmAttrReq, 0 is accepted here, and so it is for ServerId.
  std::int64_t PlayerId = 0;
  std::int64_t ServerId = 0;
  // A value too large for nanoseconds is held at the int64 bound, so the range keeps its order.
  MillisRange OriginTime;  // nanoseconds after Check when two values were sent
  // YearMonth and Ratio are not looked at by Check and arrive as they were bound.
  std::int64_t YearMonth = 0;
  double Ratio = 0;
  std::optional<bind::BindError> Check();
  // OriginTime has a single key, without the bracketed spelling that the other alarm ranges
  // accept.
  PLINDOR_FIELDS(AlarmCheatingReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(PlayerId, "player_id"),
                 PLINDOR_KEY(ServerId, "server_id"), PLINDOR_KEY(OriginTime, "origin_time"),
                 PLINDOR_KEY(YearMonth, "year_month"), PLINDOR_KEY(Ratio, "ratio"))
};
PLINDOR_FORM(AlarmCheatingReq)

// GET /api/alarm/game/list
struct AlarmGameDataListReq : ListReq {
  // Check refuses 0, so leaving the server out cannot stand for all servers.
  std::int64_t ServerId = 0;
  // Optional as far as Check goes: 0 passes.
  std::int64_t PlayerId = 0;
  // An absent range is accepted and stays absent; Check fills in no default window.
  MillisRange CreatedAt;  // seconds after Check when two values were sent
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(AlarmGameDataListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ServerId, "server_id"),
                 PLINDOR_KEY(PlayerId, "player_id"), PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"))
};
PLINDOR_FORM(AlarmGameDataListReq)

// POST /api/gm/addCoin (JSON)
struct AddCoinReq {
  // The form has no Check, so rules on the id and the amounts belong to the code that uses it.
  std::int64_t UserId = 0;
  std::int64_t Coin = 0;
  std::int64_t Diamond = 0;
  std::int64_t GoodId = 0;
  // Each field has two names, the snake case key and the field's own spelling.
  PLINDOR_FIELDS(AddCoinReq, PLINDOR_KEY(UserId, "user_id", "UserId"), PLINDOR_KEY(Coin, "coin", "Coin"),
                 PLINDOR_KEY(Diamond, "diamond", "Diamond"), PLINDOR_KEY(GoodId, "good_id", "GoodId"))
};
PLINDOR_FORM(AddCoinReq)

// POST /api/gm/addEquipment, /api/gm/add_equipment, /api/gm/addMaterial, /api/gm/add_material
struct AddMaterialReq {
  // Four routes share this form, so a route may find fields that its request never filled.
  std::int64_t UserId = 0;
  std::int64_t Id = 0;
  std::int64_t Count = 0;
  // Its first key is `name`, not a form of the field's own name.
  std::string SuitName;
  // Empty when the request sends no list, which looks the same as an empty list sent on purpose.
  std::vector<std::int64_t> Equipments;
  PLINDOR_FIELDS(AddMaterialReq, PLINDOR_KEY(UserId, "user_id", "UserId"), PLINDOR_KEY(Id, "id", "Id"),
                 PLINDOR_KEY(Count, "count", "Count"), PLINDOR_KEY(SuitName, "name", "SuitName"),
                 PLINDOR_KEY(Equipments, "equipments", "Equipments"))
};
PLINDOR_FORM(AddMaterialReq)

// POST /api/gm/addExp, /api/gm/addStamina (JSON)
struct UpdateRoleReq {
  // Shared by the experience and stamina routes. The amounts are plain integers, so one left out
  // cannot be told from one sent as 0.
  std::int64_t UserId = 0;
  std::int64_t Exp = 0;
  std::int64_t Stamina = 0;
  std::int64_t Energy = 0;
  std::int64_t TalentPoint = 0;
  PLINDOR_FIELDS(UpdateRoleReq, PLINDOR_KEY(UserId, "user_id", "UserId"), PLINDOR_KEY(Exp, "exp", "Exp"),
                 PLINDOR_KEY(Stamina, "stamina", "Stamina"), PLINDOR_KEY(Energy, "energy", "Energy"),
                 PLINDOR_KEY(TalentPoint, "talent_point", "TalentPoint"))
};
PLINDOR_FORM(UpdateRoleReq)

// POST /api/gm/add_gift
struct AddGiftReq {
  // Both ids default to 0, and the form itself does not refuse that.
  std::int64_t PlayerId = 0;
  std::int64_t GiftId = 0;
  PLINDOR_FIELDS(AddGiftReq, PLINDOR_KEY(PlayerId, "player_id", "PlayerId"),
                 PLINDOR_KEY(GiftId, "gift_id", "GiftId"))
};
PLINDOR_FORM(AddGiftReq)

// POST /api/gm/del_notice
struct DeleteNoticeReq {
  // Text, like AddNoticeReq::MsgId, so an id that is not a number binds as well.
  std::string Id;
  PLINDOR_FIELDS(DeleteNoticeReq, PLINDOR_KEY(Id, "id"))
};
PLINDOR_FORM(DeleteNoticeReq)

// POST /api/gm/delete_account
struct DeleteUserAccountReq {
  // The key is camel case, `accId`, unlike the snake case of most player forms here.
  std::int64_t AccId = 0;
  PLINDOR_FIELDS(DeleteUserAccountReq, PLINDOR_KEY(AccId, "accId", "AccId"))
};
PLINDOR_FORM(DeleteUserAccountReq)

// POST /api/gm/delete_player
struct DeleteUserPlayerReq {
  // Sent as `playerid`, in one lower-case word, although the field is UserId.
  std::int64_t UserId = 0;
  PLINDOR_FIELDS(DeleteUserPlayerReq, PLINDOR_KEY(UserId, "playerid", "UserId"))
};
PLINDOR_FORM(DeleteUserPlayerReq)

// POST /api/gm/editServerDate
struct EditServerDateReq {
  // Kept as the text that was sent; the form neither parses it nor tests its format.
  std::string Date;
  PLINDOR_FIELDS(EditServerDateReq, PLINDOR_KEY(Date, "date"))
};
PLINDOR_FORM(EditServerDateReq)

// GET /api/gm/getVersionIndex
struct GetVersionIndexReq {
  std::string Version;
  PLINDOR_FIELDS(GetVersionIndexReq, PLINDOR_KEY(Version, "version"))
};
PLINDOR_FORM(GetVersionIndexReq)

// GET /api/gm/get_role_level
struct GetRoleLevelReq {
  // Nothing here demands the name or the ids: one left out is an empty text or 0.
  std::string RoleName;
  std::int64_t UserId = 0;
  std::int64_t RoleId = 0;
  std::int64_t NewRoleId = 0;
  PLINDOR_FIELDS(GetRoleLevelReq, PLINDOR_KEY(RoleName, "role_name", "RoleName"),
                 PLINDOR_KEY(UserId, "user_id", "UserId"), PLINDOR_KEY(RoleId, "role_id", "RoleId"),
                 PLINDOR_KEY(NewRoleId, "new_role_id", "NewRoleId"))
};
PLINDOR_FORM(GetRoleLevelReq)

// GET /api/gm/letters
struct EmailListReq {
  // This form has its own page fields instead of ListReq's. Left out they are 0, which
  // CalculatePage turns into page 1 and the default size.
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  PLINDOR_FIELDS(EmailListReq, PLINDOR_KEY(Page, "page"), PLINDOR_KEY(PerPage, "pageSize"))
};
PLINDOR_FORM(EmailListReq)

// POST /api/gm/letters/add, /api/gm/letters/del
struct EmailItemReq {
  // Adding and deleting share this form, so no field can be assumed to be filled on both routes.
  std::int64_t Id = 0;
  std::string Title;
  std::string Content;
  // Marked kNullWhenEmpty in the key list, unlike the other vectors in this header; keep the mark
  // when editing, as it sets how an empty list is represented.
  std::vector<EmailItemExt> Ext;
  std::string Sender;
  // The spelling is part of the request key, so renaming the field must leave `recievers` as it
  // is. It is one text, not a list.
  std::string Recievers;
  std::int64_t SendWay = 0;
  // A text, while Expired below is a number; the two cannot be compared directly.
  std::string SendAt;
  std::int64_t Expired = 0;
  std::string Opt;
  std::int64_t OperatorId = 0;
  std::int64_t RecieverType = 0;
  PLINDOR_FIELDS(EmailItemReq, PLINDOR_KEY(Id, "id", "Id"), PLINDOR_KEY(Title, "title", "Title"),
                 PLINDOR_KEY(Content, "content", "Content"), PLINDOR_KEY(Ext, "ext", "Ext", bind::kNullWhenEmpty),
                 PLINDOR_KEY(Sender, "sender", "Sender"), PLINDOR_KEY(Recievers, "recievers", "Recievers"),
                 PLINDOR_KEY(SendWay, "sendWay", "SendWay"), PLINDOR_KEY(SendAt, "sendAt", "SendAt"),
                 PLINDOR_KEY(Expired, "expired", "Expired"), PLINDOR_KEY(Opt, "opt", "Opt"),
                 PLINDOR_KEY(OperatorId, "operatorId", "OperatorId"),
                 PLINDOR_KEY(RecieverType, "recieverType", "RecieverType"))
};
PLINDOR_FORM(EmailItemReq)

// POST /api/gm/notices
struct AddNoticeReq {
  // A free text, whereas NoticeV2AddReq takes a numeric type and checks it against a map.
  std::string Type;
  std::string Content;
  // This form does not enforce that StartAt comes before EndAt, as NoticeV2AddReq does.
  std::int64_t StartAt = 0;
  std::int64_t EndAt = 0;
  std::int64_t Interval = 0;
  // Travels as `key`, the same key under which NoticeItem shows its MsgId.
  std::string MsgId;
  PLINDOR_FIELDS(AddNoticeReq, PLINDOR_KEY(Type, "type", "Type"), PLINDOR_KEY(Content, "content", "Content"),
                 PLINDOR_KEY(StartAt, "start_at", "StartAt"), PLINDOR_KEY(EndAt, "end_at", "EndAt"),
                 PLINDOR_KEY(Interval, "interval", "Interval"), PLINDOR_KEY(MsgId, "key", "MsgId"))
};
PLINDOR_FORM(AddNoticeReq)

// GET /api/gm/notices
struct NoticeListReq {
  // Has no fields, yet the macro is still used so that the route binds like the others.
  PLINDOR_FIELDS(NoticeListReq)
};
PLINDOR_FORM(NoticeListReq)

// POST /api/gm/openAccount
struct OpenAccountReq {
  // Keyed `userId` here, but `user_id` in the coin, material and role forms.
  std::int64_t UserId = 0;
  PLINDOR_FIELDS(OpenAccountReq, PLINDOR_KEY(UserId, "userId", "UserId"))
};
PLINDOR_FORM(OpenAccountReq)

// POST /api/gm/releaseVersion
struct ReleaseVersionReq {
  // An index left out reads as 0, the same as index 0 sent on purpose.
  std::int64_t Index = 0;
  std::string Version;
  PLINDOR_FIELDS(ReleaseVersionReq, PLINDOR_KEY(Index, "index"), PLINDOR_KEY(Version, "version"))
};
PLINDOR_FORM(ReleaseVersionReq)

// POST /api/gm/set_conf_path
struct SetConfPathReq {
  // Bound as plain text; whether the path exists is not tested here.
  std::string Path;
  PLINDOR_FIELDS(SetConfPathReq, PLINDOR_KEY(Path, "path", "Path"))
};
PLINDOR_FORM(SetConfPathReq)

// POST /api/gm/tools/restart
struct ToolsRestartReq {
  std::string Version;
  PLINDOR_FIELDS(ToolsRestartReq, PLINDOR_KEY(Version, "version", "Version"))
};
PLINDOR_FORM(ToolsRestartReq)

// GET /api/gm/tools/restartView
struct ToolsRestartViewReq : IdReq {
  // Adds nothing to IdReq; the separate type gives this route a form of its own.
  PLINDOR_FIELDS(ToolsRestartViewReq, PLINDOR_BASE(IdReq))
};
PLINDOR_FORM(ToolsRestartViewReq)

// GET /api/gm/tools/restart_log: a query carries the field names Page and Limit.
struct ToolsRestartLogReq {
  // The page size is held in Limit but keyed `pageSize`, so its two names are not just variants of
  // one spelling.
  std::int64_t Page = 0;
  std::int64_t Limit = 0;
  PLINDOR_FIELDS(ToolsRestartLogReq, PLINDOR_KEY(Page, "page", "Page"), PLINDOR_KEY(Limit, "pageSize", "Limit"))
};
PLINDOR_FORM(ToolsRestartLogReq)

// POST /api/gm/updateSwitchers
struct UpdateSwitcherReq {
  // The form does not refuse 0 here, which is also what an unsent server id gives.
  std::int64_t ServerId = 0;
  // These values are integers with a default of 0, so an update that leaves one out looks like one
  // that sets it to 0.
  std::int64_t IosPay = 0;
  std::int64_t PlayerLevel = 0;
  // The two Android keys are shortened to `andr`, unlike the field names.
  std::int64_t AndroidPay = 0;
  std::int64_t AndroidOpenLevel = 0;
  std::int64_t DoubleAd = 0;
  std::int64_t AdOpenLevel = 0;
  PLINDOR_FIELDS(UpdateSwitcherReq, PLINDOR_KEY(ServerId, "serverId", "ServerId"),
                 PLINDOR_KEY(IosPay, "iosPay", "IosPay"), PLINDOR_KEY(PlayerLevel, "playerLevel", "PlayerLevel"),
                 PLINDOR_KEY(AndroidPay, "andrPay", "AndroidPay"),
                 PLINDOR_KEY(AndroidOpenLevel, "andrOpenLevel", "AndroidOpenLevel"),
                 PLINDOR_KEY(DoubleAd, "doubleAd", "DoubleAd"), PLINDOR_KEY(AdOpenLevel, "adOpenLevel", "AdOpenLevel"))
};
PLINDOR_FORM(UpdateSwitcherReq)

// POST /api/gm/update_el_rank
struct UpdatePlayerElRankReq {
  // The keys mix styles, `playId` beside `server_id`, and have to be matched exactly.
  std::int64_t PlayerId = 0;
  std::int64_t RoomCount = 0;
  std::int64_t MaxRoomCount = 0;
  std::int64_t ServerId = 0;
  PLINDOR_FIELDS(UpdatePlayerElRankReq, PLINDOR_KEY(PlayerId, "playId", "PlayerId"),
                 PLINDOR_KEY(RoomCount, "roomCount", "RoomCount"),
                 PLINDOR_KEY(MaxRoomCount, "maxRoomCount", "MaxRoomCount"),
                 PLINDOR_KEY(ServerId, "server_id", "ServerId"))
};
PLINDOR_FORM(UpdatePlayerElRankReq)

// POST /api/gm/upgradeRole, /api/gm/upgrade_role
struct UpgradeRoleReq {
  // The old and the new role id are not compared here, so equal ids bind too.
  std::int64_t UserId = 0;
  std::int64_t RoleId = 0;
  std::int64_t NewRoleId = 0;
  PLINDOR_FIELDS(UpgradeRoleReq, PLINDOR_KEY(UserId, "user_id", "UserId"), PLINDOR_KEY(RoleId, "role_id", "RoleId"),
                 PLINDOR_KEY(NewRoleId, "new_role_id", "NewRoleId"))
};
PLINDOR_FORM(UpgradeRoleReq)

// POST /api/notice/add
struct NoticeV2AddReq {
  // Check does not look at it, so a notice without an id passes.
  std::int64_t Id = 0;
  // Needs at least one entry, and 0 is accepted only as the sole entry.
  std::vector<std::int32_t> ServerIds;  // 0 stands for all servers
  // The default 0 gets no special treatment: it passes only if the type map has that code.
  std::int32_t NoticeType = 0;
  std::string Content;
  // The smallest accepted value is 1, which the error text calls one minute.
  std::int64_t SendInterval = 0;
  // Unix seconds, as Check compares EndAt with the current time. A start in the past is fine: at
  // 1000, a notice from 900 to 1100 passes.
  std::int64_t StartAt = 0;
  std::int64_t EndAt = 0;
  // Tests type, content, interval, times and servers in that order and reports only the first
  // failure.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(NoticeV2AddReq, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(ServerIds, "server_ids"),
                 PLINDOR_KEY(NoticeType, "notice_type"), PLINDOR_KEY(Content, "content"),
                 PLINDOR_KEY(SendInterval, "send_interval"), PLINDOR_KEY(StartAt, "start_at"),
                 PLINDOR_KEY(EndAt, "end_at"))
};
PLINDOR_FORM(NoticeV2AddReq)

// POST /api/notice/cancel
struct NoticeV2CancelReq : IdReq {
  // Accepts any id that was bound, so testing it is left to the code that uses the form.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(NoticeV2CancelReq, PLINDOR_BASE(IdReq))
};
PLINDOR_FORM(NoticeV2CancelReq)

// GET /api/notice/list
struct NoticeV2ListReq : ListReq {
  // Sn and Cdk are not checked and stay empty when not sent.
  std::string Sn;
  std::string Cdk;
  // Neither tested nor converted by Check, unlike the CreatedAt of AlarmGameDataListReq, which
  // ends up in seconds.
  MillisRange CreatedAt;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(NoticeV2ListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Sn, "sn"), PLINDOR_KEY(Cdk, "cdk"),
                 PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"))
};
PLINDOR_FORM(NoticeV2ListReq)

// A player and the server of a ranking.
struct RankPlayerReq {
  // Written UserID, and its second key follows that spelling, where other forms have `UserId`.
  std::int64_t UserID = 0;
  std::int64_t ServerId = 0;
  // Serves as a base only: it has no PLINDOR_FORM line, and the clear requests take in its keys
  // through PLINDOR_BASE.
  PLINDOR_FIELDS(RankPlayerReq, PLINDOR_KEY(UserID, "user_id", "UserID"), PLINDOR_KEY(ServerId, "server_id"))
};

// POST /api/ranking/clearBossRank
struct ClearBossRankReq : RankPlayerReq {
  // The four clear requests differ only in type, so a field added to RankPlayerReq reaches all of
  // them.
  PLINDOR_FIELDS(ClearBossRankReq, PLINDOR_BASE(RankPlayerReq))
};
PLINDOR_FORM(ClearBossRankReq)

// POST /api/ranking/clearCurioRank
struct ClearCurioRankReq : RankPlayerReq {
  PLINDOR_FIELDS(ClearCurioRankReq, PLINDOR_BASE(RankPlayerReq))
};
PLINDOR_FORM(ClearCurioRankReq)

// POST /api/ranking/clearIdiomRank
struct ClearIdiomRankReq : RankPlayerReq {
  PLINDOR_FIELDS(ClearIdiomRankReq, PLINDOR_BASE(RankPlayerReq))
};
PLINDOR_FORM(ClearIdiomRankReq)

// POST /api/ranking/clearPVPRank
struct ClearPVPRankReq : RankPlayerReq {
  PLINDOR_FIELDS(ClearPVPRankReq, PLINDOR_BASE(RankPlayerReq))
};
PLINDOR_FORM(ClearPVPRankReq)

// GET /api/ranking/getBossRankingList
struct GetBossRankingListReq : ServerReq {
  // The four ranking lists take just what ServerReq holds; a filter for one ranking belongs in its
  // own struct, not in the base.
  PLINDOR_FIELDS(GetBossRankingListReq, PLINDOR_BASE(ServerReq))
};
PLINDOR_FORM(GetBossRankingListReq)

// GET /api/ranking/getCurioRankingList
struct GetCurioRankingListReq : ServerReq {
  PLINDOR_FIELDS(GetCurioRankingListReq, PLINDOR_BASE(ServerReq))
};
PLINDOR_FORM(GetCurioRankingListReq)

// GET /api/ranking/getIdiomRankingList
struct GetIdiomRankingListReq : ServerReq {
  PLINDOR_FIELDS(GetIdiomRankingListReq, PLINDOR_BASE(ServerReq))
};
PLINDOR_FORM(GetIdiomRankingListReq)

// GET /api/ranking/getPVPRankingList
struct GetPVPRankingListReq : ServerReq {
  PLINDOR_FIELDS(GetPVPRankingListReq, PLINDOR_BASE(ServerReq))
};
PLINDOR_FORM(GetPVPRankingListReq)

}  // namespace plindor::forms
