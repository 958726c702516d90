/*
 * Tests the bound player, log and ranking requests and brings their filters into the form that
 * later code reads. A Check method returns an empty optional to accept, or the first BindError it
 * meets, so the order of its tests decides which message the caller sees. Time ranges go through
 * CheckRange with a row that RangeRowOf finds by form name, and come out in seconds in the same
 * member. Checking one object twice would therefore start from converted values. The local helpers
 * turn text filters into integer bounds and count an unreadable number as 0.
 */
#include "plindor/forms/player.hpp"

#include "plindor/forms/checker.hpp"
#include "plindor/forms/local_time.hpp"
#include "plindor/platform/bind/define.hpp"
#include "plindor/platform/bind/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plindor::forms {

// One line for each PLINDOR_FORM in player.hpp; a new form needs both. PlayerLookupReq has
// neither, as it serves only as a base of two forms.
PLINDOR_FORM_IMPL(ChangedLogsListReq)
PLINDOR_FORM_IMPL(ConsumptionStatisticsReq)
PLINDOR_FORM_IMPL(DownloadChatLogReq)
PLINDOR_FORM_IMPL(ChatLogListReq)
PLINDOR_FORM_IMPL(ChatMsgListReq)
PLINDOR_FORM_IMPL(ChatReportListReq)
PLINDOR_FORM_IMPL(StatisticsExportReq)
PLINDOR_FORM_IMPL(FightingExportReq)
PLINDOR_FORM_IMPL(FightingListReq)
PLINDOR_FORM_IMPL(LoginLogListReq)
PLINDOR_FORM_IMPL(ChatLogInfoReq)
PLINDOR_FORM_IMPL(ChatLogPlayerListReq)
PLINDOR_FORM_IMPL(MigrateCompleteReq)
PLINDOR_FORM_IMPL(MigrateUserInfoReq)
PLINDOR_FORM_IMPL(PeripheralsReceiveCdk)
PLINDOR_FORM_IMPL(PlayerAttrGetReq)
PLINDOR_FORM_IMPL(PlayerAttrGetAllReq)
PLINDOR_FORM_IMPL(PlayerEquipmentsReq)
PLINDOR_FORM_IMPL(AdvRankingReq)
PLINDOR_FORM_IMPL(DiamondRankingReq)
PLINDOR_FORM_IMPL(ItemRankingReq)
PLINDOR_FORM_IMPL(LevelRankingReq)
PLINDOR_FORM_IMPL(LoginRankingReq)
PLINDOR_FORM_IMPL(RetrofitDeleteReq)
PLINDOR_FORM_IMPL(RetrofitEditReq)
PLINDOR_FORM_IMPL(RetrofitListReq)
PLINDOR_FORM_IMPL(RetrofitGroupAddPlayerReq)
PLINDOR_FORM_IMPL(RetrofitGroupDeleteReq)
PLINDOR_FORM_IMPL(RetrofitGroupEditReq)
PLINDOR_FORM_IMPL(RetrofitGroupListReq)
PLINDOR_FORM_IMPL(SigninCountReq)
PLINDOR_FORM_IMPL(UserAccountBanListReq)
PLINDOR_FORM_IMPL(BanChatReq)
PLINDOR_FORM_IMPL(CompatibilityTestVerifyReq)
PLINDOR_FORM_IMPL(UserAccountGetReq)
PLINDOR_FORM_IMPL(UserAccountListReq)
PLINDOR_FORM_IMPL(UserAccountSearchReq)
PLINDOR_FORM_IMPL(UserAccountBanReq)

namespace {

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// A decimal integer, or 0 when the text does not read as one.
std::int64_t IntOrZero(std::string_view s) { return bind::ParseInt(s, kInt64Min, kInt64Max).value_or(0); }

// Today's first and last second when the console sent no range.
void DefaultToToday(MillisRange& time) {
  // An absent range and an empty one are treated alike. Call this after CheckRange, because the
  // bounds written below are already seconds and must not be converted again.
  if (time && !time->empty()) return;
  auto [first, last] = LocalDayBounds(NowUnix());
  time = std::vector<std::int64_t>{first, last};
}

// Returns a new string, so a caller may assign the result over the text it passed in. A text of
// blanks only leaves early, since substr would throw on npos.
std::string TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\n\r\v\f";
  std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(kBlanks) - b + 1));
}

// "1.5k" = 1500, "2M" = 2000000, "300" = 300; a text that does not read is 0 (an empty one too).
// Products are cut toward zero, except where they are an integer but for floating-point noise
// ("2.3k"), and held at the int64 bounds.
std::int64_t AmountFromText(std::string_view text) {
  // Also serves as the flag for a suffix: while it is 1, no character is cut off below.
  double scale = 1;
  if (!text.empty()) {
    char last = text.back();
    if (last == 'k' || last == 'K') scale = 1e3;
    if (last == 'm' || last == 'M') scale = 1e6;
    if (scale != 1) text.remove_suffix(1);
  }
  double d = bind::ParseFloat(text).value_or(0) * scale;
  double nearest = std::round(d);
  // The tolerance grows with the value. For "1.2345k" d is 1234.5 and its nearest integer is half
  // a unit away, far beyond about 0.0000012, so it is cut to 1234.
  d = std::fabs(d - nearest) <= 1e-9 * std::max(1.0, std::fabs(d)) ? nearest : std::trunc(d);
  // The limit is 2^63, one more than kInt64Max, hence >=. Both bounds are tested before the cast,
  // because converting a double outside the int64 range is undefined.
  if (d >= 9.2233720368547758e18) return kInt64Max;
  if (d <= -9.2233720368547758e18) return kInt64Min;
  return static_cast<std::int64_t>(d);
}

// False for an absent list as well as for one of another length, so callers may index 0 and 1
// after it.
bool IsPair(const std::optional<std::vector<std::string>>& list) { return list && list->size() == 2; }

// An absent list passes, since the filter is optional; a list that was sent but is empty fails
// like any other wrong count.
std::optional<bind::BindError> CountIsTwo(const std::optional<std::vector<std::string>>& list, const char* message) {
  if (list && list->size() != 2) return CheckFailed(message);
  return std::nullopt;
}

// Writes the trimmed texts back into the request and appends the amounts, so the output has to be
// empty on entry. A list that is not a pair adds nothing.
void AmountsBetween(std::optional<std::vector<std::string>>& texts, std::vector<std::int64_t>& between) {
  if (!IsPair(texts)) return;
  for (auto& t : *texts) {
    t = TrimBlanks(t);
    between.push_back(AmountFromText(t));
  }
}

std::optional<bind::BindError> IntegersBetween(const std::optional<std::vector<std::string>>& texts,
                                         std::vector<std::int64_t>& between, const char* order_message) {
  if (!IsPair(texts)) return std::nullopt;
  // Unreadable text becomes 0 before the comparison, so "5" and "abc" give 5 and 0 and are
  // refused. Equal bounds pass.
  between = {IntOrZero((*texts)[0]), IntOrZero((*texts)[1])};
  if (between[0] > between[1]) return CheckFailed(order_message);
  return std::nullopt;
}

}  // namespace

// Needs both ends of the range in seconds, so CheckRange comes first. The dereference relies on it
// accepting nothing but a present pair for this form.
std::optional<bind::BindError> ChangedLogsListReq::Check() {
  if (auto err = CheckRange(RangeRowOf("ChangedLogsListReq"), Createtime)) return err;
  // 2,678,400 seconds are 31 days of 86,400; a span of exactly that length still passes.
  if ((*Createtime)[1] - (*Createtime)[0] > 2'678'400) return CheckFailed("时间选择区间不能超过1个月");
  return std::nullopt;
}

std::optional<bind::BindError> ConsumptionStatisticsReq::Check() {
  // Passing the address of Date lets the range check store the local day texts there, next to the
  // converted range.
  if (auto err = CheckRange(RangeRowOf("ConsumptionStatisticsReq"), Createtime, {.date = &Date})) return err;
  if (ServerId <= 0) return CheckFailed("请选择一个有效的服务器");
  return std::nullopt;
}

// Splits the text at its commas by hand. An empty text yields one empty part and "1,2," yields
// three, so both fail the count test.
std::optional<bind::BindError> FightingExportReq::Check() {
  std::vector<std::string_view> parts;
  std::string_view rest = EventAt;
  for (;;) {
    std::size_t comma = rest.find(',');
    // With no comma left, the count is npos and substr takes the whole remainder as the last part.
    parts.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (parts.size() != 2) return CheckFailed("必须选择一个时间区间且不能大于一天");
  std::int64_t first = IntOrZero(parts[0]);
  std::int64_t second = IntOrZero(parts[1]);
  if (second < first) return CheckFailed("时间选择的区间值不合理");
  EventStamp = {MillisToSeconds(first), MillisToSeconds(second)};
  // Measured after conversion: 1700000000000 and 1700086400000 become seconds that are 86,400
  // apart, which is still accepted. EventStamp is already filled when this test refuses.
  if (EventStamp[1] - EventStamp[0] > 86'400) return CheckFailed("不能导出大于一天的数据");
  return std::nullopt;
}

std::optional<bind::BindError> FightingListReq::Check() { return CheckRange(RangeRowOf("FightingListReq"), EventAt); }

std::optional<bind::BindError> LoginLogListReq::Check() { return CheckRange(RangeRowOf("LoginLogListReq"), EventAt); }

std::optional<bind::BindError> ChatLogInfoReq::Check() {
  if (OpenId.empty()) return CheckFailed("参数为空");
  if (auto err = CheckRange(RangeRowOf("ChatLogInfoReq"), Time)) return err;
  // Only reached with an accepted range, so a sent one stays as CheckRange left it.
  DefaultToToday(Time);
  return std::nullopt;
}

std::optional<bind::BindError> ChatLogPlayerListReq::Check() {
  if (auto err = CheckRange(RangeRowOf("ChatLogPlayerListReq"), Time)) return err;
  DefaultToToday(Time);
  // "abc" becomes "abc@wx", while a text that already has an "@" is kept. The empty test keeps a
  // missing filter from turning into "@wx".
  if (!OpenId.empty() && OpenId.find('@') == std::string::npos) OpenId += "@wx";
  return std::nullopt;
}

std::optional<bind::BindError> CompatibilityTestVerifyReq::Check() {
  if (Service <= 0) return CheckFailed("请先选择服务器");
  if (ProduceUserId <= 0) return CheckFailed("正式服玩家ID不能为空");
  return std::nullopt;
}

std::optional<bind::BindError> MigrateCompleteReq::Check() {
  if (PlayerId <= 0) return CheckFailed("玩家ID不能为空");
  return std::nullopt;
}

std::optional<bind::BindError> MigrateUserInfoReq::Check() {
  if (PlayerId <= 0) return CheckFailed("玩家ID不能为空");
  return std::nullopt;
}

std::optional<bind::BindError> PeripheralsReceiveCdk::Check() {
  if (Sn.empty()) return CheckFailed("活动编号不能为空！");
  // Counts bytes, not characters: 8 or more pass, and an empty id falls under the same message.
  if (OpenId.size() <= 7) return CheckFailed("openid不能为空或无效！");
  return std::nullopt;
}

std::optional<bind::BindError> AdvRankingReq::Check() { return CheckRange(RangeRowOf("AdvRankingReq"), Createtime); }

std::optional<bind::BindError> DiamondRankingReq::Check() {
  return CheckRange(RangeRowOf("DiamondRankingReq"), Createtime);
}

std::optional<bind::BindError> ItemRankingReq::Check() {
  if (auto err = CheckRange(RangeRowOf("ItemRankingReq"), Createtime)) return err;
  if (Source <= 0) return CheckFailed("必须选择一个有效的操作来源");
  return std::nullopt;
}

std::optional<bind::BindError> LevelRankingReq::Check() {
  if (ServerId <= 0) return CheckFailed("请选择一个有效的服务器");
  return std::nullopt;
}

std::optional<bind::BindError> LoginRankingReq::Check() { return CheckRange(RangeRowOf("LoginRankingReq"), Createtime); }

// These three accept every request and change nothing.
std::optional<bind::BindError> RetrofitListReq::Check() { return std::nullopt; }
std::optional<bind::BindError> RetrofitGroupAddPlayerReq::Check() { return std::nullopt; }
std::optional<bind::BindError> RetrofitGroupListReq::Check() { return std::nullopt; }

std::optional<bind::BindError> PlayerLookupReq::Check() {
  // Once the account id has cleared both others, the open id test below has nothing left to do.
  if (AccId > 0) {
    Id = 0;
    OpenId.clear();
  }
  if (!OpenId.empty()) Id = 0;
  // Searches from the start after each removal, so pieces that join into a new "@wx" go too:
  // "a@w@wxx" becomes "a@wx" and then "a".
  for (std::size_t at; (at = OpenId.find("@wx")) != std::string::npos;) OpenId.erase(at, 3);
  return std::nullopt;
}

// Tests the counts before any values, so a wrong number of bounds is reported ahead of a wrong
// order. The time range is split into two calls for the same reason.
std::optional<bind::BindError> UserAccountListReq::Check() {
  const RangeRow& row = RangeRowOf("UserAccountListReq");
  if (auto err = CountIsTwo(Diamond, "钻石必须选择一个区间或者留空")) return err;
  if (auto err = CountIsTwo(Coin, "金币必须选择一个区间或者留空")) return err;
  if (auto err = CountIsTwo(Level, "等级必须选择一个区间或者留空")) return err;
  if (auto err = CheckRangeCount(row, Createtime)) return err;
  AmountsBetween(Coin, CoinBetween);
  AmountsBetween(Diamond, DiamondBetween);
  if (auto err = CheckRangeOrderAndConvert(row, Createtime)) return err;
  if (auto err = IntegersBetween(Level, LevelBetween, "等级选择的区间值不合理")) return err;
  // Stamina has no count test above, so a list of another length is ignored and StaminaBetween
  // stays empty.
  if (auto err = IntegersBetween(Stamina, StaminaBetween, "体力选择的区间值不合理")) return err;
  return std::nullopt;
}

}  // namespace plindor::forms
