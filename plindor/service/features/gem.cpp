/*
 * Builds three gem reports: sums and per-player averages by day, the rows of one server's latest
 * day, and the spread of counts over gem types and levels. The daily report groups the gem table
 * by date, then joins in a figure that ValidFigures takes from the basic report table, matched by
 * day text. The spread lays out a fixed grid of rows first, lets AddGemOutputs add each stored
 * output text into it, and turns the counts into percentages last. Sums go through checked
 * helpers, so an overflow fails the request instead of giving a wrong number.
 */
#include "plindor/service/features/gem.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/config/settings.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/bind/define.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/gem_stat.hpp"
#include "plindor/schema/model/report_day_basic.hpp"
#include "plindor/schema/model/report_day_gem.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/checked_sum.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/report_read.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/utility/date.hpp"
#include "plindor/utility/round.hpp"

#include <boost/describe/class.hpp>
#include <fmt/format.h>

#include <array>
#include <map>

namespace plindor::service {

using model::ReportDayGem;

const sGem Gem;

PLINDOR_JSON_IMPL(GemStatRow)

namespace {

// Number of part columns in the gem table, and of gem types in the grid. The column lists in the
// queries are written out by hand, so a change here needs them changed too.
constexpr int kParts = 6;
// Levels run from 0 to this value inclusive, which gives seven rows per type.
constexpr int kTopLevel = 6;

// Receives one row of the grouped MIN query. The member has the same name as the alias "id" in
// that SELECT, so rename both together.
struct FirstOfDay {
  std::uint64_t id = 0;
};
BOOST_DESCRIBE_STRUCT(FirstOfDay, (), (id))

// active + valid - new of each date's first basic row (lowest id), keyed by "yyyy-mm-dd"; a date
// without a row is absent; a failed read or a figure beyond 64 bits is the error.
// Two statements for the whole range (a chunk of dates or ids each): the ids from the date
// index, then those rows.
Result<std::map<std::string, std::int64_t, std::less<>>> ValidFigures(const std::vector<std::string>& dates) {
  std::map<std::string, std::int64_t, std::less<>> out;
  if (dates.empty()) return out;
  auto t = query::Use(config::DB()).ReportDayBasic();
  std::vector<FirstOfDay> first;
  // Each date falls whole into one chunk, so its MIN covers all of its rows even when the list is
  // split.
  auto ids = orm::ForEachIdChunk(dates, [&](const std::vector<std::string>& chunk) -> Result<void> {
    std::vector<FirstOfDay> part;
    auto r = t.Where(t.Date.In(chunk))
                 .UnderlyingDB()
                 .Select({orm::Expr("MIN(" + t.ID.Sql() + ") AS id")})
                 .Group({orm::Expr(t.Date.Sql())})
                 .Scan(part);
    first.insert(first.end(), part.begin(), part.end());
    return r;
  });
  if (!ids) {
    log::Warn("gem valid figures: {}", ids.error().message);
    return std::unexpected(ids.error());
  }
  std::vector<std::uint64_t> wanted;
  for (const FirstOfDay& f : first) wanted.push_back(f.id);
  // Dates without basic rows yield no ids; the empty map then makes the caller use 0 for each day.
  if (wanted.empty()) return out;
  std::vector<model::ReportDayBasic> found;
  auto rows = orm::ForEachIdChunk(wanted, [&](const std::vector<std::uint64_t>& chunk) -> Result<void> {
    auto part = t.Select(t.Date, t.ActiveCount, t.ValidCount, t.NewCount).Where(t.ID.In(chunk)).Find();
    if (!part) return std::unexpected(part.error());
    found.insert(found.end(), part->begin(), part->end());
    return {};
  });
  if (!rows) {
    log::Warn("gem valid figures: {}", rows.error().message);
    return std::unexpected(rows.error());
  }
  for (const model::ReportDayBasic& r : found) {
    const std::string_view day = ReportDay(r.Date);
    // The arithmetic runs in 128 bits, so active plus valid cannot overflow before new is
    // subtracted; just the end result has to fit. With 100 active, 40 valid and 30 new the figure
    // is 110.
    auto figure = AsInt64(static_cast<__int128>(r.ActiveCount) + r.ValidCount - r.NewCount,
                          fmt::format("the valid figure of {}", day));
    if (!figure) return std::unexpected(figure.error());
    out.emplace(std::string(day), *figure);
  }
  return out;
}

// Turns an empty array into JSON null, so the answer has null and not [] where there is nothing to
// list.
boost::json::value OrNull(boost::json::array a) {
  return a.empty() ? boost::json::value(nullptr) : boost::json::value(std::move(a));
}

}  // namespace

Result<boost::json::value> sGem::QueryGemLog(forms::GemReportReq req) const {
  if (req.Day.empty()) req.Day = utility::Format(FromSystemClock(now_()) - std::chrono::hours(24));
  if (req.EndDay.empty()) req.EndDay = utility::Format(FromSystemClock(now_()));
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayGem();
  orm::Do<ReportDayGem> rows = t.Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay));
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  auto days = GroupedSums<ReportDayGem>(rows, t.Date, {t.PlayerCount, t.Part1, t.Part2, t.Part3, t.Part4, t.Part5, t.Part6})
                  .Order(t.Date, Direction::Descending)
                  .Find();
  if (!days) return std::unexpected(days.error());

  boost::json::array days_s, players_s, valid_s;
  std::array<boost::json::array, kParts> part_s, avg_s;
  boost::json::array lines;
  std::vector<std::string> dates;
  // The keys go through ReportDay here, in ValidFigures and in the loop below, so the lookup
  // compares texts of the same form.
  for (const ReportDayGem& d : *days) dates.emplace_back(ReportDay(d.Date));
  const auto figures = ValidFigures(dates);
  if (!figures) return std::unexpected(figures.error());
  for (const ReportDayGem& d : *days) {
    const std::string date(ReportDay(d.Date));
    const auto figure = figures->find(date);
    const std::int64_t valid = figure == figures->end() ? 0 : figure->second;
    const std::string shown = WithoutMidnightSuffix(date);
    // At least 1, so a day without players divides by one instead of by zero.
    const std::int64_t divisor = d.PlayerCount > 1 ? d.PlayerCount : 1;
    const std::array<std::int64_t, kParts> parts{d.Part1, d.Part2, d.Part3, d.Part4, d.Part5, d.Part6};
    // Each day adds one element to every series, so the same position in each array means the same
    // day. Skipping a push for some day would shift the later ones.
    days_s.push_back(boost::json::value(shown));
    players_s.push_back(d.PlayerCount);
    valid_s.push_back(valid);
    boost::json::object line{{"days", shown}, {"players", d.PlayerCount}, {"validCount", valid}};
    std::array<std::int64_t, kParts> avgs{};
    for (int p = 0; p < kParts; ++p) {
      // The average is held as a whole number of hundredths and divided by 100 on output: a part
      // sum of 250 over 3 players becomes 8333, sent as 83.33. The series below keeps the
      // undivided 8333.
      auto avg = Hundredths(parts[p], divisor, fmt::format("part{} on {}", p + 1, shown));
      if (!avg) return std::unexpected(avg.error());
      avgs[p] = *avg;
    }
    for (int p = 0; p < kParts; ++p) {
      part_s[p].push_back(parts[p]);
      avg_s[p].push_back(avgs[p]);
      line["part" + std::to_string(p + 1)] = parts[p];
    }
    // A loop of its own puts the avgPart keys after all the part keys, since the JSON object keeps
    // insertion order.
    for (int p = 0; p < kParts; ++p) line["avgPart" + std::to_string(p + 1)] = static_cast<double>(avgs[p]) / 100;
    lines.push_back(std::move(line));
  }
  boost::json::object info{{"days", OrNull(std::move(days_s))},
                           {"players", OrNull(std::move(players_s))},
                           {"validCount", OrNull(std::move(valid_s))}};
  for (int p = 0; p < kParts; ++p) info["part" + std::to_string(p + 1)] = OrNull(std::move(part_s[p]));
  for (int p = 0; p < kParts; ++p) info["avgPart" + std::to_string(p + 1)] = OrNull(std::move(avg_s[p]));
  return boost::json::object{{"info", std::move(info)}, {"rows", OrNull(std::move(lines))}};
}

utility::Response sGem::PartStat(std::int64_t serverId) const {
  auto server = ServerOf(serverId);
  if (!server) return BadInput(server.error());
  auto t = query::Use(config::DB()).GemStat();
  // Finds the newest date stored for this server; the second query then reads that day's rows. The
  // server condition is set whatever the id, without the above-zero test of the other reports.
  auto latest = t.Where(t.ServerID.Eq(*server)).Order(t.Date.Desc()).First();
  // No row at all is a failed read like any other.
  if (!latest) return utility::Err(utility::kCodeBadInput, "查询出错 lists", latest.error());
  auto rows = t.Where(t.ServerID.Eq(*server), t.Date.Eq(std::string(ReportDay(latest->Date)))).Find();
  if (!rows) return utility::Err(utility::kCodeBadInput, "查询出错 lists3", rows.error());
  boost::json::array list;
  for (const model::GemStat& r : *rows) {
    boost::json::object row = orm::ToJson(r).as_object();
    auto name = config::GemPartMap.find(r.Part);
    // A part that the configured map does not know keeps its row, with an empty name.
    row["name"] = name == config::GemPartMap.end() ? "" : name->second;
    list.push_back(std::move(row));
  }
  forms::ListRes head = forms::ListHead(0, 1, 1);  // the day's rows, one page
  head.List = OrNull(std::move(list));
  return Ok("OK", boost::json::value_from(std::move(head)));
}

// Adds one record's output texts, one per gem type, into the grid and the per-type totals. The
// rows must be laid out as Stat builds them, type by type with levels 0 to 6, and totals needs a
// slot per type. Missing trailing texts are allowed and extra ones ignored. On an error the
// earlier additions stay in place, so the caller has to drop both vectors.
Result<void> AddGemOutputs(const std::vector<std::string>& outputs, std::vector<GemStatRow>& rows,
                           std::vector<std::int64_t>& totals) {
  for (int type = 0; type < kParts && static_cast<std::size_t>(type) < outputs.size(); ++type) {
    IntCounts levels;
    if (auto r = AddCounts(outputs[type], levels); !r) return r;
    for (const auto& [level, count] : levels) {
      // Levels outside the grid are left out of the totals as well, so the percentages relate to
      // the counted levels. The check also keeps the index below in range.
      if (level < 0 || level > kTopLevel) continue;
      // The third type (index 2) at level 4 lands in row 2 * 7 + 4 = 18.
      if (auto a = AddChecked(rows[type * (kTopLevel + 1) + level].Count, count, "gem type {} level {}", type + 1, level); !a)
        return a;
      if (auto a = AddChecked(totals[type], count, "gem type {}", type + 1); !a) return a;
    }
  }
  return {};
}

Result<std::vector<GemStatRow>> sGem::Stat(std::int64_t serverId) const {
  auto server = ServerOf(serverId);
  if (!server) return std::unexpected(server.error());
  std::vector<GemStatRow> out;
  for (int type = 1; type <= kParts; ++type) {
    auto name = config::GemTypeMap.find(type);
    // This order, with a row even for a type without a name, is what the index in AddGemOutputs
    // relies on.
    for (int level = 0; level <= kTopLevel; ++level)
      out.push_back({type, name == config::GemTypeMap.end() ? "" : name->second, level, 0, 0});
  }
  auto t = query::Use(config::DB()).ReportDayGem();
  // No date condition: the sums run over every stored day of the chosen server, or of all servers.
  orm::Do<ReportDayGem> q = t.Select(t.PartOutput1, t.PartOutput2, t.PartOutput3, t.PartOutput4, t.PartOutput5, t.PartOutput6);
  if (*server > 0) q = q.Where(t.ServerID.Eq(*server));
  auto rows = q.Find();
  if (!rows) {
    log::Error("gem stat read: {}", rows.error().message);
    return std::unexpected(rows.error());
  }
  std::vector<std::int64_t> totals(kParts);
  for (const ReportDayGem& r : *rows) {
    if (auto a = AddGemOutputs({r.PartOutput1, r.PartOutput2, r.PartOutput3, r.PartOutput4, r.PartOutput5, r.PartOutput6},
                               out, totals);
        !a) {
      log::Error("gem stat part output: {}", a.error().message);
      return std::unexpected(a.error());
    }
  }
  for (GemStatRow& row : out) {
    // Index counts types from 1, the totals from 0.
    const std::int64_t total = totals[row.Index - 1];
    // The ratio must come before the level 0 count is replaced. With 5 at level 0 and 15 at level
    // 3 the total is 20: the ratios are 25 and 75, and the level 0 row then shows 20 as its count.
    // Swapping the two steps would turn its 25 into 100.
    row.Ratio = total != 0 ? utility::RoundToFloat(static_cast<double>(row.Count) / static_cast<double>(total) * 100) : 0;
    if (row.Level == 0) row.Count = total;
  }
  return out;
}

}  // namespace plindor::service
