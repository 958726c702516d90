/*
 * Answers the ranked match reports, reading one player's record from that player's game server
 * database and all other figures through config::DB(). The cached distributions check their input
 * first and then ask the report cache; on a miss they count log rows per value through a shared
 * read, so bad input is refused even when an answer is already kept. Waves and Seconds differ only
 * in the counted column and share CountByValue and GrandmasterCompleted. Dan turns scores into
 * dans with the design data, while Match reads stored totals and skips the cache. Failures travel
 * up as error values, except in Get, which wraps them in the envelope.
 */
#include "plindor/service/features/grandmaster.hpp"

#include "plindor/config/db.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/grandmaster.hpp"
#include "plindor/schema/model/grandmaster_log.hpp"
#include "plindor/schema/model/grandmaster_match.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/report_cache.hpp"
#include "plindor/service/core/report_cache_scan.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/report_read.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/utility/date.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/describe.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace plindor::service {

using model::GrandmasterLog;
using model::ReportDayGrandmaster;

// Runs on the default system clock. The extern declaration in the header gives this const object
// external linkage, so other sources can use it.
const sGrandMaster GrandMaster;

namespace {

// One counted value, the common shape of the log counts, the dan scores and the match totals. The
// queries alias their columns as value and total to match these member names, so renaming a member
// means changing the aliases too.
struct ValueCount {
  std::int64_t value = 0;
  std::int64_t total = 0;
};
BOOST_DESCRIBE_STRUCT(ValueCount, (), (value, total))

// The last second of 9999-12-31: later dates have no calendar day to look up.
constexpr std::int64_t kLastDateSecond = 253402300799;

// A requested day in milliseconds as its second, refused outside the calendar.
Result<std::int64_t> DaySecond(std::int64_t millis) {
  // Integer division drops the milliseconds: 1700000000999 becomes second 1700000000.
  std::int64_t second = millis / 1000;
  if (second < 0 || second > kLastDateSecond) return Fail("date 超出范围");
  return second;
}

Result<void> CheckRange(std::int64_t start, std::int64_t end) {
  // Both ends count, so 1 to 10000 is 10000 values and passes, while 0 to 10000 is 10001 and is
  // refused. An end below the start also passes: the fill loop then adds nothing and the answer
  // holds only what the query found.
  if (end >= start && end - start + 1 > kMaxDistributionValues) {
    return Fail(fmt::format("范围过大: 最多 {} 个值", kMaxDistributionValues));
  }
  return {};
}

// The query rows with every missing value of start..end added at 0, by value. The range is
// checked before any work.
template <class Row, class V>
std::vector<Row> GrandmasterCompleted(const std::vector<ValueCount>& found, std::int64_t start, std::int64_t end, V Row::*value) {
  // Copies the found rows first, then fills the gaps and sorts. With 7 battles at value 3 and a
  // range of 2 to 4, the list grows as 3, 2, 4 and ends as 2:0, 3:7, 4:0. The pointer to member
  // says which field of Row carries the value, so one body serves waves, battle seconds and match
  // seconds.
  std::vector<Row> out;
  std::set<std::int64_t> seen;
  for (const ValueCount& f : found) {
    Row r{};
    r.*value = static_cast<V>(f.value);
    r.Total = f.total;
    out.push_back(r);
    seen.insert(f.value);
  }
  for (std::int64_t v = start; v <= end; ++v) {
    // The set only keeps the fill from adding a value again; found rows are never merged with each
    // other.
    if (seen.contains(v)) continue;
    Row r{};
    r.*value = static_cast<V>(v);
    out.push_back(r);
  }
  // The filled rows were appended behind the found ones, so the order by value exists only after
  // this sort.
  std::sort(out.begin(), out.end(), [&](const Row& a, const Row& b) { return a.*value < b.*value; });
  return out;
}

// A day of the ranked log is read once for the operators asking for it at the same moment.
Result<std::vector<ValueCount>> SharedCounts(std::string_view what, const orm::DB& statement) {
  return SharedRows<ValueCount>(what, statement);
}

// Battle log rows of the day per value of `column` within start..end, from the table of the
// requested day's month.
template <class Column>
Result<std::vector<ValueCount>> CountByValue(const Column& column, std::int64_t second,
                                             std::int64_t start, std::int64_t end, std::int64_t server) {
  auto t = query::Use(config::DB()).GrandmasterLog();
  // Looked up once here: the shared read renders its statement twice.
  auto table = model::TableNameOfYearMonth(orm::DB(config::DB()), "grandmaster_logs", orm::Time::FromUnix(second));
  if (!table) return std::unexpected(table.error());
  // The log's date column is compared with this day text, while the second itself only picks the
  // month's table.
  std::string day = utility::Format(SysTime(std::chrono::seconds(second)));
  orm::Do<GrandmasterLog> rows = orm::Do<GrandmasterLog>(t)
                                     // the columns stay qualified by the base name
                                     .Scopes([table = *table](orm::DB db) {
                                       return db.Retarget(table).As("grandmaster_logs");
                                     })
                                     .Where(t.EventID.In({4, 5}), t.Date.Eq(day), column.Between(start, end));
  // A server of 0 or below adds no filter, so the counts cover all servers in the table.
  if (server > 0) {
    auto s = ServerOf(server);
    if (!s) return std::unexpected(s.error());
    rows = rows.Where(t.ServerID.Eq(*s));
  }
  // Grouping by the counted column gives one row per value, which is what lets the completed list
  // hold each value once.
  return SharedCounts("ranked battle counts",
                      rows.Select(column.As("value"), orm::Expr("COUNT(*)").As("total")).Group(column).UnderlyingDB());
}

}  // namespace

// Whole seconds of the injected clock, handed to the report cache as the current time.
std::int64_t sGrandMaster::Now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
}

// The player id alone decides which game server database is read. An unknown server, a server
// without a configured database and a failed query each give an error envelope; a player without a
// row is a success with null data.
utility::Response sGrandMaster::Get(std::int64_t playerId) const {
  auto server = player::GetDBByUserId(playerId);
  if (!server) return utility::Err(utility::kCodeBadInput, "GetDBByUserId err", server.error());
  orm::HandlePtr game = config::GDB(*server);
  if (!game) return utility::Err(utility::kCodeBadInput, "GetDBByUserId err", Error("游戏服数据库未配置"));
  auto t = query::Use(game).Grandmaster();
  // Find with a limit of 1 returns a list, so a missing row shows as an empty list and not as an
  // error.
  auto rows = t.Where(t.Playerid.Eq(playerId)).Limit(1).Find();
  if (!rows) return utility::Err(utility::kCodeBadInput, "查询出错 ", rows.error());
  return Ok("OK", rows->empty() ? boost::json::value(nullptr) : orm::ToJson(rows->front()));
}

// Filters by date, channel and server, then sums the remaining rows into one line per date. A date
// without rows gets no line, unlike the distributions, which fill their gaps.
Result<std::vector<ReportDayGrandmaster>> sGrandMaster::QueryLog(forms::GrandmasterReportReq req) const {
  // The end is excluded, so with both days empty the report covers yesterday alone: run on May 10,
  // it reads from May 9 up to but not including May 10.
  if (req.Day.empty()) req.Day = utility::Format(FromSystemClock(now_()) - std::chrono::hours(24));
  if (req.EndDay.empty()) req.EndDay = utility::Format(FromSystemClock(now_()));
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayGrandmaster();
  orm::Do<ReportDayGrandmaster> rows = t.Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay));
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  rows = channel->Apply(rows, t.ChannelID);
  // Filtered on the id from ServerOf, not on the raw request value; 0 or below keeps every server.
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  // Only the listed columns are summed. A new figure in the report has to be added here as well as
  // to the model.
  auto days = GroupedSums<ReportDayGrandmaster>(rows, t.Date,
                                                {t.PlayerCount, t.OpenPlayerCount, t.PartCount, t.AllMatchSeconds,
                                                 t.LeaveUsers, t.BattleWavesCount, t.AllBattleSeconds})
                  .Order(t.Date, Direction::Descending)
                  .Find();
  if (!days) return std::unexpected(days.error());
  // A date's line stands for all its rows: no one row's id or server.
  for (ReportDayGrandmaster& d : *days) {
    d.ID = 0;
    d.ServerID = 0;
    d.Date = WithoutMidnightSuffix(d.Date);
  }
  return days;
}

// Range and day are checked before the cache is asked, so the width limit holds before a list is
// built.
Result<std::vector<forms::GrandmasterWaves>> sGrandMaster::Waves(const forms::GrandmasterWavesReq& req) const {
  if (auto ok = CheckRange(req.StartWaves, req.EndWaves); !ok) return std::unexpected(ok.error());
  auto second = DaySecond(req.Date);
  if (!second) return std::unexpected(second.error());
  auto t = query::Use(config::DB()).GrandmasterLog();
  // The key is built from the request, and the lambda does the counting when the cache has no rows
  // to give. It returns the completed list, so the zero lines are kept along with the counted
  // ones.
  return CachedRows<forms::GrandmasterWaves>(UKey("GrandmasterWaves", req), Now(), [&]() -> Result<std::vector<forms::GrandmasterWaves>> {
    auto found = CountByValue(t.BattleWaves, *second, req.StartWaves, req.EndWaves, req.ServerId);
    if (!found) return std::unexpected(found.error());
    return GrandmasterCompleted(*found, req.StartWaves, req.EndWaves, &forms::GrandmasterWaves::Waves);
  });
}

// Takes the same path as Waves, with the battle seconds as the counted column and its own cache
// key prefix, which keeps the two reports' entries apart.
Result<std::vector<forms::GrandmasterSeconds>> sGrandMaster::Seconds(const forms::GrandmasterSecondsReq& req) const {
  if (auto ok = CheckRange(req.StartSeconds, req.EndSeconds); !ok) return std::unexpected(ok.error());
  auto second = DaySecond(req.Date);
  if (!second) return std::unexpected(second.error());
  auto t = query::Use(config::DB()).GrandmasterLog();
  return CachedRows<forms::GrandmasterSeconds>(UKey("GrandmasterSeconds", req), Now(), [&]() -> Result<std::vector<forms::GrandmasterSeconds>> {
    auto found = CountByValue(t.BattleSeconds, *second, req.StartSeconds, req.EndSeconds, req.ServerId);
    if (!found) return std::unexpected(found.error());
    return GrandmasterCompleted(*found, req.StartSeconds, req.EndSeconds, &forms::GrandmasterSeconds::Seconds);
  });
}

// Counts players per score in SQL, then folds the scores into dans in memory, since the mapping
// from score to dan lives in the design data.
Result<sGrandMaster::DanDistribution> sGrandMaster::Dan(const forms::GrandmasterDanReq& req) const {
  auto second = DaySecond(req.Date);
  if (!second) return std::unexpected(second.error());
  // Resolved outside the cached part, so an invalid server fails on every call.
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  // Written only by the lambda below, so it stays false when the cache supplies the rows.
  bool scored = false;
  auto dans = CachedRows<forms::GrandmasterDan>(UKey("GrandmasterDan", req), Now(), [&]() -> Result<std::vector<forms::GrandmasterDan>> {
    orm::DB db(config::DB());
    auto found_table = model::TableNameOfYearMonth(db, "grandmaster_logs", orm::Time::FromUnix(*second));
    if (!found_table) return std::unexpected(found_table.error());
    const std::string& table = *found_table;
    const std::string day = utility::Format(SysTime(std::chrono::seconds(*second)));
    // The placeholder exists only when a server is given; the Raw call below must bind the server
    // under the same condition, or placeholders and arguments no longer match.
    const std::string on_server = *server > 0 ? " AND server_id = ?" : "";
    // Players per score among each player's rows at the latest moment of the day: a player
    // whose latest moment carries two scores counts under both. One pass over the day's index.
    const std::string sql = fmt::format(
        "SELECT dan_score AS value, COUNT(DISTINCT user_id) AS total FROM (SELECT user_id, dan_score, event_at, "
        "MAX(event_at) OVER (PARTITION BY user_id) AS latest FROM `{0}` WHERE event_id = 5 AND date = ?{1}) l "
        "WHERE event_at = latest GROUP BY dan_score",
        table, on_server);
    // A player with score 100 at 10:00 and 120 at 10:05 is counted once, under 120.
    auto scores = SharedCounts("ranked dan scores", *server > 0 ? db.Raw(sql, day, *server) : db.Raw(sql, day));
    if (!scores) return std::unexpected(scores.error());
    // Set before the mapping, so a day whose scores all lack a dan still reports scored beside an
    // empty list.
    scored = !scores->empty();
    std::vector<forms::GrandmasterDan> out;
    for (const ValueCount& s : *scores) {
      auto dan = gmdata::GetDanByScore(s.value);
      // A score outside every dan is left out of the totals.
      if (!dan) continue;
      // Several scores can share a dan: 4 players on one score and 5 on another of the same dan
      // become one line of 9.
      auto it = std::find_if(out.begin(), out.end(), [&](const forms::GrandmasterDan& d) { return d.Id == dan->Id; });
      if (it == out.end()) out.push_back({dan->Id, dan->DanName, s.total});
      else it->Total += s.total;
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
    return out;
  });
  if (!dans) return std::unexpected(dans.error());
  // Rows read from the cache were scored when they were computed.
  return DanDistribution{std::move(*dans), scored || !dans->empty()};
}

// The totals are stored per type and second, so nothing is counted here. The range check still
// matters, because the gaps are filled value by value as in Waves.
Result<std::vector<forms::GrandmasterMatch>> sGrandMaster::Match(const forms::GrandmasterMatchReq& req) const {
  if (auto ok = CheckRange(req.StartSeconds, req.EndSeconds); !ok) return std::unexpected(ok.error());
  auto t = query::Use(config::DB()).GrandmasterMatch();
  std::vector<ValueCount> found;
  auto r = t.Where(t.Type.Eq(req.Type), t.Seconds.Between(std::int64_t{req.StartSeconds}, std::int64_t{req.EndSeconds}))
               .Select(t.Seconds.As("value"), t.Times.As("total"))
               .Scan(found);
  if (!r) return std::unexpected(r.error());
  return GrandmasterCompleted(found, req.StartSeconds, req.EndSeconds, &forms::GrandmasterMatch::Seconds);
}

}  // namespace plindor::service
