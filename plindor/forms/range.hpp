// The range check of the console's date-time ranges (two millisecond numbers, start then end):
// one rule, driven by one row per form that names its messages and conversion. Also the text
// range that some order forms accept instead of a list. Pure functions; the table is constant.
#pragma once

#include "plindor/platform/bind/error.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::forms {

// Absent (nothing sent) is not the same as empty (a JSON body's []).
using MillisRange = std::optional<std::vector<std::int64_t>>;
using TimePoints = std::vector<std::chrono::sys_seconds>;

enum class RangeConversion {
  Seconds,     // both values divided by 1000 in place
  TimePoints,  // values kept; two time points appended to the form's Time
  Dates,       // values kept; the form's Date set to the two local day texts
};

struct RangeRow {
  std::string_view form;
  std::string_view count;  // the list does not hold exactly two values
  std::string_view order;  // the end is before the start; empty: no order test
  RangeConversion conversion;
  bool required = false;   // an absent list fails with the count message too
};

inline constexpr std::string_view kCreatedCount = "生成时间必须选择一个区间或者留空";
inline constexpr std::string_view kCreatedOrder = "生成时间选择的区间值不合理";
inline constexpr std::string_view kTimeCount = "时间必须选择一个区间或者留空";
inline constexpr std::string_view kTimeOrder = "时间选择的区间值不合理";
inline constexpr std::string_view kOrderCount = "创建时间必须选择一个区间或者留空";
inline constexpr std::string_view kOrderOrder = "注册时间选择的区间值不合理";

inline constexpr std::array kRangeRows = {
    RangeRow{"AdminLogListReq", kCreatedCount, kCreatedOrder, RangeConversion::TimePoints},
    RangeRow{"AdminRoleListReq", kCreatedCount, kCreatedOrder, RangeConversion::Seconds},
    RangeRow{"AdminUserListReq", kCreatedCount, kCreatedOrder, RangeConversion::Seconds},
    RangeRow{"ChangedLogsListReq", "必须选择一个有效的时间", kTimeOrder, RangeConversion::Seconds, true},
    RangeRow{"DiamondRankingReq", kTimeCount, "", RangeConversion::Seconds},
    RangeRow{"ItemRankingReq", kTimeCount, "", RangeConversion::Seconds},
    RangeRow{"ConsumptionStatisticsReq", kTimeCount, kTimeOrder, RangeConversion::Dates},
    RangeRow{"AdvUserDetailsReq", kTimeCount, kTimeOrder, RangeConversion::Seconds},
    RangeRow{"FightingListReq", kTimeCount, kTimeOrder, RangeConversion::Seconds},
    RangeRow{"LoginLogListReq", kTimeCount, kTimeOrder, RangeConversion::Seconds},
    RangeRow{"AdvRankingReq", kTimeCount, kTimeOrder, RangeConversion::Seconds},
    RangeRow{"LoginRankingReq", "必须选择一个时间区间", kTimeOrder, RangeConversion::Seconds, true},
    RangeRow{"RechargeRankingReq", kTimeCount, kTimeOrder, RangeConversion::TimePoints},
    RangeRow{"OrderDailyStatisticsListReq", kTimeCount, kTimeOrder, RangeConversion::TimePoints},
    RangeRow{"OrderSevenStatisticsListReq", kTimeCount, kTimeOrder, RangeConversion::TimePoints},
    RangeRow{"OrderListReq", kOrderCount, kOrderOrder, RangeConversion::TimePoints},
    RangeRow{"OrderSettleListReq", kOrderCount, kOrderOrder, RangeConversion::TimePoints},
    RangeRow{"AbnormalOrderListReq", kOrderCount, kOrderOrder, RangeConversion::TimePoints},
    RangeRow{"ChatLogPlayerListReq", kCreatedCount, kCreatedOrder, RangeConversion::Seconds},
    RangeRow{"ChatLogInfoReq", kCreatedCount, kCreatedOrder, RangeConversion::Seconds},
    RangeRow{"UserAccountListReq", "注册时间必须选择一个区间或者留空", "注册时间选择的区间值不合理",
             RangeConversion::Seconds},
};

// The row of a form, found at compile time: a name without a row does not compile.
consteval const RangeRow& RangeRowOf(std::string_view form) {
  for (const auto& row : kRangeRows)
    if (row.form == form) return row;
  throw "form without a range row";
}

// Where a conversion writes; only the one its row names is used.
struct RangeTargets {
  TimePoints* time = nullptr;
  std::vector<std::string>* date = nullptr;
};

// The whole rule: count, order, the years 1 to 9999 (refused with the order message, or the count
// message where there is none), conversion.
std::optional<bind::BindError> CheckRange(const RangeRow& row, MillisRange& list, RangeTargets out = {});
// Its two halves, for the form that runs other tests in between.
std::optional<bind::BindError> CheckRangeCount(const RangeRow& row, const MillisRange& list);
std::optional<bind::BindError> CheckRangeOrderAndConvert(const RangeRow& row, MillisRange& list,
                                                   RangeTargets out = {});

// When list brought no value and text is not empty: every comma-separated part of text, read as
// a decimal integer (0 when it does not read), is appended to list.
void ApplyTextRange(const std::string& text, MillisRange& list);

// Both values are milliseconds of the years 1 to 9999.
bool MillisInTimeRange(const std::vector<std::int64_t>& list);

// Integer division by 1000, toward zero.
constexpr std::int64_t MillisToSeconds(std::int64_t ms) { return ms / 1000; }

}  // namespace plindor::forms
