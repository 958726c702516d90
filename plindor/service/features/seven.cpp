/*
 * Reads three kinds of rows from one report table, told apart by their org value. The basic report
 * groups them by date in SQL and pages over the dates. The task and award reports share FoldLines,
 * which folds rows in memory, and each passes it a lookup that turns a row's task id into a design
 * entry. Both lookups work on a list held for the whole call, and the callers fill in the page
 * total once the folding succeeds.
 */
#include "plindor/service/features/seven.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/bind/define.hpp"
#include "plindor/schema/model/report_day_seven.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/report_day_basic.hpp"
#include "plindor/service/core/report_read.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/utility/date.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace plindor::service {

using model::ReportDaySeven;

const sSeven Seven;

PLINDOR_JSON_IMPL(SevenBasicItem)
PLINDOR_JSON_IMPL(SevenTaskItem)

namespace {

// Values of the org column; each query filters on exactly one of them, since the rows share a
// table and a task id may mean a task or an award.
constexpr std::int64_t kOrgDaily = 1;
constexpr std::int64_t kOrgTask = 2;
constexpr std::int64_t kOrgAward = 3;

// What a line takes from its design entry.
struct DesignLine {
  // FoldLines matches and merges lines on this id.
  std::int64_t id = 0;
  std::string describe;
  std::int64_t day_value = 0;
};
using Design = std::function<std::optional<DesignLine>(std::int64_t task_id)>;

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: it would match at every position reached and the
// loop would not end.
std::string SevenReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The rows of day..endDay in date then task order, folded into one line per design entry.
Result<SevenPage<SevenTaskItem>> FoldLines(orm::Do<ReportDaySeven> rows, const std::string& day,
                                           const std::string& end_day, const Design& design) {
  // The gap between the days, not their number: 0 means a one-day range, and an invalid day fails
  // before the query runs.
  auto days = utility::GetDaysBetween2Date("2006-01-02", day, end_day);
  if (!days) return std::unexpected(days.error());
  auto t = query::Use(config::DB()).ReportDaySeven();
  // The date order is required: later rows only add to lines that the first day's rows have
  // already opened.
  auto found = rows.Where(t.Date.Between(day, end_day)).Order(t.Date, t.TaskID).Find();
  if (!found) return std::unexpected(found.error());

  std::vector<SevenTaskItem> items;
  for (const ReportDaySeven& r : *found) {
    std::optional<DesignLine> line = design(r.TaskID);
    // Rows whose id has no design entry are dropped.
    if (!line) continue;
    const std::string_view date = ReportDay(r.Date);
    // Rows of the first day, or of a one-day range, each open their own line, even when several
    // servers or channels report the same task. Total and first-day successes start out equal. If
    // a task has 10 successes on day one and 5 on day two, the line ends with SucCount 15 and
    // FirstSucCount 10.
    if (*days == 0 || date == day) {
      items.push_back({r.ID, line->id, line->describe, line->day_value, r.TaskSucCount, r.TaskSucCount, r.AdvSucDay});
      continue;
    }
    // With several lines for one task, later days go to the first of them; the merge below brings
    // the sums together.
    auto it = std::find_if(items.begin(), items.end(), [&](const SevenTaskItem& i) { return i.TaskId == line->id; });
    // A task first seen after the first day has no line to add to.
    if (it == items.end()) continue;
    it->SucCount += r.TaskSucCount;
    it->AdvSucDays += r.AdvSucDay;
    if (date == end_day) it->AdvSucDays /= static_cast<double>(*days + 1);
  }
  // One line per task: the sums of its lines, the first-success days averaged over them.
  std::vector<SevenTaskItem> merged;
  std::map<std::int64_t, std::pair<std::size_t, int>> seen;  // task: position, lines
  for (SevenTaskItem& i : items) {
    // merged.size() is the position the line is about to take. Positions stay valid when the
    // vector grows, which pointers or references would not. For a known task, try_emplace leaves
    // the stored pair as it is.
    auto [it, fresh] = seen.try_emplace(i.TaskId, merged.size(), 1);
    if (fresh) {
      merged.push_back(std::move(i));
      continue;
    }
    SevenTaskItem& first = merged[it->second.first];
    first.AdvSucDays += i.AdvSucDays;
    first.FirstSucCount += i.FirstSucCount;
    first.SucCount += i.SucCount;
    ++it->second.second;
  }
  // Divides by the number of merged lines: three lines with 1.0, 2.0 and 3.0 sum to 6.0 and give
  // 2.0.
  for (SevenTaskItem& i : merged) i.AdvSucDays /= seen[i.TaskId].second;
  std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.TaskId < b.TaskId; });
  // The total stays 0 here because only the callers know the size of their design list.
  return SevenPage<SevenTaskItem>{std::move(merged), 0};
}

}  // namespace

// Groups the daily rows by date after the channel and server filters, then pages over those dates,
// newest first. The valid player count comes from a different report, fetched separately for each
// line.
Result<SevenPage<SevenBasicItem>> sSeven::QuerySevenBasic(const forms::SevenBasicReq& req) const {
  auto paging = forms::CalculatePage(req.Page, req.PerPage, "pageSize", 0);
  if (!paging) return std::unexpected(paging.error());
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDaySeven();
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  orm::Do<ReportDaySeven> rows = channel->Apply(orm::Do<ReportDaySeven>(t), t.ChannelID).Where(t.Org.Eq(kOrgDaily));
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  auto days = GroupedSums<ReportDaySeven>(rows, t.Date,
                                          {t.PlayerCount, t.NewPlayerCount, t.OpenCount, t.AllTaskSucCount, t.Unlock1,
                                           t.Unlock2, t.Unlock3, t.Unlock4, t.Unlock5, t.Unlock6, t.Unlock7});
  // Taken before the page is applied, so it counts all dates and not just the ones returned.
  auto total = days.Count();
  if (!total) return std::unexpected(total.error());
  auto page = days.Order(t.Date, Direction::Descending).Page(paging->Offset, req.PerPage).Find();
  if (!page) return std::unexpected(page.error());
  SevenPage<SevenBasicItem> out{{}, *total};
  for (const ReportDaySeven& r : *page) {
    std::string date(ReportDay(r.Date));
    // One lookup per date on the page, with the same server and channel as the rows; a single
    // failure fails the whole page.
    auto valid = DayBasic.GetPlayerCount(*server, date, req.ChannelId, -1, "valid_count");
    if (!valid) return std::unexpected(valid.error());
    out.Data.push_back({r.ID, std::move(date), r.PlayerCount, *valid, r.NewPlayerCount, r.OpenCount, r.AllTaskSucCount,
                        r.Unlock1, r.Unlock2, r.Unlock3, r.Unlock4, r.Unlock5, r.Unlock6, r.Unlock7});
  }
  return out;
}

// Pages over task ids, not over result lines, so a page can hold fewer lines than its size. No
// channel filter is applied: the rows of all channels are folded together.
Result<SevenPage<SevenTaskItem>> sSeven::QuerySevenTask(const forms::SevenTaskReq& req) const {
  auto paging = forms::CalculatePage(req.Page, req.PerPage, "pageSize", 0);
  if (!paging) return std::unexpected(paging.error());
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDaySeven();
  orm::Do<ReportDaySeven> rows = t.Where(t.Org.Eq(kOrgTask));
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  // The page's task ids; a page or size below 1 holds none.
  std::int64_t low = 0;
  // Ids start at 1, so page 2 of size 10 begins at id 11. The builtin reports an offset too large
  // to add 1 to, and such a page is treated as empty.
  if (req.Page < 1 || req.PerPage < 1 || __builtin_add_overflow(paging->Offset, 1, &low)) {
    // A range with its start above its end matches no row, so the days are still checked and the
    // total is still filled in.
    rows = rows.Where(t.TaskID.Between(1, 0));
  } else {
    rows = rows.Where(t.TaskID.Between(low, paging->End));
  }
  // One list for the whole report, should a folder switch replace it meanwhile.
  const auto tasks = gmdata::NoviceTaskList.Get();
  auto lines = FoldLines(rows, req.Day, req.EndDay, [&](std::int64_t id) -> std::optional<DesignLine> {
    auto task = gmdata::GetNoviceTask(*tasks, id);
    if (!task) return std::nullopt;
    // The description holds [0] where the task's target number belongs: "Win [0] times" with
    // TaskNum 5 becomes "Win 5 times".
    return DesignLine{task->ID, SevenReplaceAll(task->Describe, "[0]", std::to_string(task->TaskNum)), task->DayValue};
  });
  // The size of the whole design list, not the number of lines returned; an error passes through
  // untouched.
  if (lines) lines->Total = static_cast<std::int64_t>(tasks->size());
  return lines;
}

// Folds like the task report but without paging, so all awards with rows in the range are returned
// at once.
Result<SevenPage<SevenTaskItem>> sSeven::QuerySevenAward(const forms::SevenAwardReq& req) const {
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDaySeven();
  orm::Do<ReportDaySeven> rows = t.Where(t.Org.Eq(kOrgAward));
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  // Held for the whole call, so the lookups and the total below use the same list.
  const auto awards = gmdata::NoviceActivityAward.Get();
  auto lines = FoldLines(rows, req.Day, req.EndDay, [&](std::int64_t id) -> std::optional<DesignLine> {
    auto award = gmdata::GetNoviceAward(*awards, id);
    if (!award) return std::nullopt;
    return DesignLine{award->ID, "", 0};
  });
  if (lines) lines->Total = static_cast<std::int64_t>(awards->size());
  return lines;
}

}  // namespace plindor::service
