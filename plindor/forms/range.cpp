/*
 * Validates an optional start and end pair of milliseconds against its form's row, then converts
 * it in place or into the caller's targets. CheckRange stops at an error of the count half; the
 * second half converts only once order and year limits hold, so a refused list stays as it was.
 * ApplyTextRange can fill the list from text first, with however many parts the text has, so the
 * count check still matters after it.
 */
#include "plindor/forms/range.hpp"

#include "plindor/forms/checker.hpp"
#include "plindor/forms/local_time.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/sys_time.hpp"

#include <algorithm>
#include <limits>

namespace plindor::forms {

std::optional<bind::BindError> CheckRangeCount(const RangeRow& row, const MillisRange& list) {
  if (!list) {
    if (row.required) return CheckFailed(std::string(row.count));
    return std::nullopt;
  }
  if (list->size() != 2) return CheckFailed(std::string(row.count));
  return std::nullopt;
}

std::optional<bind::BindError> CheckRangeOrderAndConvert(const RangeRow& row, MillisRange& list,
                                                   RangeTargets out) {
  // A list of the wrong size passes here without a message, since reporting it is the count half's
  // job; l[0] and l[1] below rely on this test.
  if (!list || list->size() != 2) return std::nullopt;
  auto& l = *list;
  if (!row.order.empty() && l[1] < l[0]) return CheckFailed(std::string(row.order));
  if (!MillisInTimeRange(l)) return CheckFailed(std::string(row.order.empty() ? row.count : row.order));
  switch (row.conversion) {
    case RangeConversion::Seconds:
      // Replaces the milliseconds themselves, so a second run would divide again: 1700000000000
      // becomes 1700000000, then 1700000.
      l[0] = MillisToSeconds(l[0]);
      l[1] = MillisToSeconds(l[1]);
      break;
    case RangeConversion::TimePoints:
      if (out.time)
        for (std::int64_t ms : l) out.time->push_back(std::chrono::sys_seconds(std::chrono::seconds(MillisToSeconds(ms))));
      break;
    case RangeConversion::Dates:
      if (out.date) *out.date = {LocalDayText(MillisToSeconds(l[0])), LocalDayText(MillisToSeconds(l[1]))};
      break;
  }
  return std::nullopt;
}

std::optional<bind::BindError> CheckRange(const RangeRow& row, MillisRange& list, RangeTargets out) {
  if (auto err = CheckRangeCount(row, list)) return err;
  return CheckRangeOrderAndConvert(row, list, out);
}

bool MillisInTimeRange(const std::vector<std::int64_t>& list) {
  return std::all_of(list.begin(), list.end(), [](std::int64_t ms) { return TimeFromUnixMillis(ms).has_value(); });
}

void ApplyTextRange(const std::string& text, MillisRange& list) {
  if ((list && !list->empty()) || text.empty()) return;
  auto& l = list ? *list : list.emplace();
  std::string_view rest = text;
  for (;;) {
    std::size_t comma = rest.find(',');
    auto v = bind::ParseInt(rest.substr(0, comma), std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max());
    l.push_back(v.value_or(0));
    // Leaving before remove_prefix matters: npos + 1 wraps to 0, so nothing would be removed and
    // the loop would never end.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace plindor::forms
