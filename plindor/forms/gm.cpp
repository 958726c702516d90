/*
 * Registers the binding of the GM request forms and holds the checks that some of them carry. A
 * check stops at its first broken rule and returns that error, or returns nullopt when the form
 * may be used. The alarm checks also rewrite their time range in place, always after testing it in
 * milliseconds, so they must run once per form. The notice check changes nothing.
 */
#include "plindor/forms/gm.hpp"

#include "plindor/consts/consts.hpp"
#include "plindor/forms/checker.hpp"
#include "plindor/forms/local_time.hpp"
#include "plindor/platform/bind/define.hpp"

#include <algorithm>
#include <limits>

namespace plindor::forms {

// Every PLINDOR_FORM line in the header has its counterpart in this list, so a new form needs
// both.
PLINDOR_FORM_IMPL(AlarmAttrReq)
PLINDOR_FORM_IMPL(AlarmCheatingReq)
PLINDOR_FORM_IMPL(AlarmGameDataListReq)
PLINDOR_FORM_IMPL(AddCoinReq)
PLINDOR_FORM_IMPL(AddMaterialReq)
PLINDOR_FORM_IMPL(UpdateRoleReq)
PLINDOR_FORM_IMPL(AddGiftReq)
PLINDOR_FORM_IMPL(DeleteNoticeReq)
PLINDOR_FORM_IMPL(DeleteUserAccountReq)
PLINDOR_FORM_IMPL(DeleteUserPlayerReq)
PLINDOR_FORM_IMPL(EditServerDateReq)
PLINDOR_FORM_IMPL(GetVersionIndexReq)
PLINDOR_FORM_IMPL(GetRoleLevelReq)
PLINDOR_FORM_IMPL(EmailListReq)
PLINDOR_FORM_IMPL(EmailItemReq)
PLINDOR_FORM_IMPL(AddNoticeReq)
PLINDOR_FORM_IMPL(NoticeListReq)
PLINDOR_FORM_IMPL(OpenAccountReq)
PLINDOR_FORM_IMPL(ReleaseVersionReq)
PLINDOR_FORM_IMPL(SetConfPathReq)
PLINDOR_FORM_IMPL(ToolsRestartReq)
PLINDOR_FORM_IMPL(ToolsRestartViewReq)
PLINDOR_FORM_IMPL(ToolsRestartLogReq)
PLINDOR_FORM_IMPL(UpdateSwitcherReq)
PLINDOR_FORM_IMPL(UpdatePlayerElRankReq)
PLINDOR_FORM_IMPL(UpgradeRoleReq)
PLINDOR_FORM_IMPL(NoticeV2AddReq)
PLINDOR_FORM_IMPL(NoticeV2CancelReq)
PLINDOR_FORM_IMPL(NoticeV2ListReq)
PLINDOR_FORM_IMPL(ClearBossRankReq)
PLINDOR_FORM_IMPL(ClearCurioRankReq)
PLINDOR_FORM_IMPL(ClearIdiomRankReq)
PLINDOR_FORM_IMPL(ClearPVPRankReq)
PLINDOR_FORM_IMPL(GetBossRankingListReq)
PLINDOR_FORM_IMPL(GetCurioRankingListReq)
PLINDOR_FORM_IMPL(GetIdiomRankingListReq)
PLINDOR_FORM_IMPL(GetPVPRankingListReq)

namespace {

// An absent list, or one without exactly two values, is not judged here and passes.
bool OutsideTimeRange(const MillisRange& list) { return list && list->size() == 2 && !MillisInTimeRange(*list); }

// Uses the same two-value condition as the test above, so no value is converted that was not
// tested first.
void DivideBy1000IfPair(MillisRange& list) {
  if (list && list->size() == 2)
    for (auto& v : *list) v = MillisToSeconds(v);
}

// Milliseconds to nanoseconds, held at the int64 bounds instead of wrapping: the column holds
// nanoseconds, so a bound beyond them selects the same rows.
std::int64_t MillisToNanos(std::int64_t ms) {
  std::int64_t out;
  // The multiplier is positive, so the sign of ms tells which bound was passed: 9,223,372,036,854
  // still fits, 9,223,372,036,855 becomes the maximum.
  if (__builtin_mul_overflow(ms, std::int64_t{1'000'000}, &out))
    return ms < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return out;
}

}  // namespace

std::optional<bind::BindError> AlarmAttrReq::Check() {
  if (PlayerId <= 0) return CheckFailed("玩家ID不能为空");
  if (OutsideTimeRange(Time)) return CheckFailed(std::string(kTimeOrder));
  // Has to follow the range test, which reads milliseconds.
  DivideBy1000IfPair(Time);
  return std::nullopt;
}

std::optional<bind::BindError> AlarmCheatingReq::Check() {
  if (OutsideTimeRange(OriginTime)) return CheckFailed(std::string(kTimeOrder));
  // Scales up to nanoseconds, where the other two alarm forms scale down to seconds.
  if (OriginTime && OriginTime->size() == 2)
    for (auto& v : *OriginTime) v = MillisToNanos(v);
  return std::nullopt;
}

std::optional<bind::BindError> AlarmGameDataListReq::Check() {
  if (ServerId == 0) return CheckFailed("服务器ID不能为空");
  if (OutsideTimeRange(CreatedAt)) return CheckFailed(std::string(kTimeOrder));
  DivideBy1000IfPair(CreatedAt);
  return std::nullopt;
}

std::optional<bind::BindError> NoticeV2AddReq::Check() {
  // The type has to equal the code of some entry in the map, so a new notice type must be added
  // there first.
  if (std::none_of(consts::NoticeTypeNameMap.begin(), consts::NoticeTypeNameMap.end(),
                   [&](const auto& t) { return t.code == NoticeType; }))
    return CheckFailed("广播类型不正确");
  if (Content.empty()) return CheckFailed("广播内容不能为空");
  if (SendInterval <= 0) return CheckFailed("发送时间间隔不能小于1分钟");
  // Equal times are refused too, so an accepted notice has a span of at least one second.
  if (StartAt >= EndAt) return CheckFailed("选择的时间区间不正确");
  // Read once, so the comparison and the time shown in the error are the same second.
  std::int64_t now = NowUnix();
  if (EndAt < now) return CheckFailed("结束时间不能小于当前时间:" + LocalStampText(now));
  if (ServerIds.empty()) return CheckFailed("请选择有效的服务器");
  // [0] alone passes and [3, 5] passes, but [0, 3] is refused because 0 already covers server 3.
  if (ServerIds.size() > 1 && std::find(ServerIds.begin(), ServerIds.end(), 0) != ServerIds.end())
    return CheckFailed("选择全服时不能再选择其他服务器");
  return std::nullopt;
}

std::optional<bind::BindError> NoticeV2CancelReq::Check() { return std::nullopt; }
// Converts nothing, so CreatedAt keeps the unit it was sent in.
std::optional<bind::BindError> NoticeV2ListReq::Check() { return std::nullopt; }

}  // namespace plindor::forms
