/*
 * Builds treasure statistics from two sources: daily report rows, merged into one entry per date,
 * and the treasure lists in player_cache, counted across players. The player_cache reports split
 * the id space into ranges that run on the shared executor and merge partial results under a
 * mutex. Totals per player level are summed by SQL; counts per role, treasure level and star are
 * made here, after decoding the JSON lists. These results pass through the report cache, and a
 * failed range turns the whole report into an error, discarding what the other ranges gathered.
 */
#include "plindor/service/features/treasure.hpp"

#include "plindor/config/db.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/bind/define.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/tasks/coalesce.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/player_cache.hpp"
#include "plindor/schema/model/report_day_treasure.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/checked_sum.hpp"
#include "plindor/service/core/id_ranges.hpp"
#include "plindor/service/core/report_cache_scan.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/report_day_basic.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/utility/date.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace plindor::service {

using model::PlayerCache;
using model::ReportDayTreasure;
using NameCounts = std::map<std::string, std::int64_t>;

const sTreasure Treasure;

PLINDOR_JSON_IMPL(TreasureDay)
PLINDOR_JSON_IMPL(LevelTreasure)
PLINDOR_JSON_IMPL(TreasureRoleWear)
PLINDOR_JSON_IMPL(LevelTreasure2)
PLINDOR_JSON_IMPL(StarTreasure)

namespace {

// Rows per statement in a scan. With up to kSlices ranges running at once, it also bounds how many
// player rows are held in memory at a time.
constexpr std::int64_t kScanBatch = 1000;
// The tops set how far the zero-filled listing reaches; they don't cap it. A count above the top,
// or at star 0, still gets its own row.
constexpr std::int64_t kTopTreasureLevel = 200;
constexpr std::int64_t kTopStar = 20;
constexpr int kSlices = 8;

// The map iterates in name order and a Boost.JSON object keeps insertion order, so equal counts
// give the same key order.
boost::json::value ToObject(const NameCounts& counts) {
  boost::json::object out;
  for (const auto& [name, count] : counts) out[name] = count;
  return out;
}

// One row of the grouped statement in PlayerLevel. The described members carry the names of its
// selected columns, so a renamed alias has to be changed here too.
struct LevelSum {
  std::int32_t level = 0;
  std::int64_t total_treasures = 0;
};
BOOST_DESCRIBE_STRUCT(LevelSum, (), (level, total_treasures))

struct Held {
  // 0 also stands for an absent or null "roleId"; RoleWear skips such entries, while Level and
  // Star look only at tid.
  std::int64_t role = 0;
  std::int64_t tid = 0;
};

// Decodes one player's list strictly: JSON null is an empty list, but any other non-array, a
// non-object element or a non-integer id is an error. Unknown keys are ignored.
Result<std::vector<Held>> ReadHeld(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec) return Fail("treasures: " + ec.message());
  std::vector<Held> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return Fail("treasures is not a JSON array: " + boost::json::serialize(v));
  auto number = [](const boost::json::object& o, const char* key) -> Result<std::int64_t> {
    const boost::json::value* x = o.if_contains(key);
    // An absent or null key reads as 0, so [{"tId":7}] yields role 0, tid 7.
    if (!x || x->is_null()) return 0;
    if (x->is_int64()) return x->as_int64();
    // Boost.JSON parses integers above INT64_MAX as uint64, and those end in the error below. The
    // range check keeps the cast from turning a large id negative.
    if (x->is_uint64() && x->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(x->as_uint64());
    return Fail(fmt::format("treasures: {} is not a 64-bit integer: {}", key, boost::json::serialize(*x)));
  };
  for (const boost::json::value& e : v.get_array()) {
    if (!e.is_object()) return Fail("treasures: an element is not an object: " + boost::json::serialize(e));
    auto role = number(e.get_object(), "roleId");
    if (!role) return std::unexpected(role.error());
    auto tid = number(e.get_object(), "tId");
    if (!tid) return std::unexpected(tid.error());
    out.push_back({*role, *tid});
  }
  return out;
}

// Lowest and highest id of the table, unsigned like the ids in CacheIds.
struct IdBounds {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
};
BOOST_DESCRIBE_STRUCT(IdBounds, (), (lo, hi))

using CacheIds = IdRangeOf<std::uint64_t>;

// player_cache's ids cut into at most kSlices ranges of equal width, read on the shared executor
// at once: one statement or one keyset walk over every player parses each treasure list on one
// thread only. No range when the table is empty.
Result<std::vector<CacheIds>> PlayerIdRanges(const orm::DB& on) {
  const std::string id = query::Use(config::DB()).PlayerCache().ID.Sql();
  std::vector<IdBounds> bounds;
  // MIN and MAX are NULL on an empty table. The fallbacks 1 and 0 then give lo above hi, an
  // interval that holds no id, instead of NULLs that the unsigned members can't take.
  auto ends = on.Table(PlayerCache::TableName())
                  .Select({orm::Expr("COALESCE(MIN(" + id + "), 1) AS lo"), orm::Expr("COALESCE(MAX(" + id + "), 0) AS hi")})
                  .Scan(bounds);
  if (!ends) return std::unexpected(ends.error());
  if (bounds.empty()) return std::vector<CacheIds>{};
  return SplitIds(bounds[0].lo, bounds[0].hi, kSlices);
}

// Runs `read` once per range on the shared executor; the first failure is the result.
Result<void> ForEachRange(const std::vector<CacheIds>& ranges,
                          const std::function<Result<void>(const CacheIds&)>& read) {
  // The tasks refer to this function's locals and to `read`, so RunAll must not return before the
  // last task has ended. That is also why `failed` can be read afterwards without the lock.
  std::mutex lock;
  std::optional<Error> failed;
  std::vector<std::function<void()>> tasks;
  for (const CacheIds& range : ranges) {
    // `range` is copied because the loop variable is gone by the time the task runs.
    tasks.emplace_back([&, range] {
      auto r = read(range);
      std::lock_guard guard(lock);
      // Keeps the failure that finishes first, which need not be the one of the lowest range. The
      // other ranges aren't stopped by it.
      if (!r && !failed) failed = r.error();
    });
  }
  tasks::Shared().RunAll(std::move(tasks));
  if (failed) return std::unexpected(*failed);
  return {};
}

// Every player above level 10 holding treasures, each id range in batches after the last id
// read; with a server above 0 only that server's. `visit` runs under one lock, a batch at a
// time. A failed batch or an unreadable treasure list fails the scan, so a partial count is
// never answered or cached.
Result<void> ScanTreasures(std::int32_t server, const std::function<void(const Held&)>& visit) {
  // Only players above level 10 are scanned here, while PlayerLevel counts whatever levels are
  // asked for, so totals of the two kinds of report need not agree.
  auto ranges = PlayerIdRanges(orm::DB(config::DB()));
  if (!ranges) {
    log::Error("RoleWear result.Error:{}", ranges.error().message);
    return std::unexpected(ranges.error());
  }
  std::mutex visiting;
  return ForEachRange(*ranges, [&](const CacheIds& range) -> Result<void> {
    // `last` is an exclusive lower bound: a range of 1001 to 2000 starts at 1000, and its first
    // batch reads ids from 1001. The ids are unsigned, so 0 - 1 would wrap to the largest value
    // and the range would find nothing; hence the test.
    for (std::uint64_t last = range.first > 0 ? range.first - 1 : 0;;) {
      auto t = query::Use(config::DB()).PlayerCache();
      // JSON_LENGTH is NULL for a NULL list and 0 for an empty array, so neither passes the
      // filter. A JSON scalar has length 1 and passes, then fails the scan in ReadHeld.
      orm::Do<PlayerCache> batch = t.Select(t.ID, t.Treasures)
                                       .Where(t.Level.Gt(10), t.ID.Gt(last), t.ID.Lte(range.last))
                                       .Where("JSON_LENGTH(treasures) > 0");
      if (server > 0) batch = batch.Where(t.ServerID.Eq(server));
      // Ordering by id is what makes the walk complete: the last row of a batch then has its
      // highest id, from which the next batch goes on. Without it, rows could be skipped or read
      // twice.
      auto rows = batch.Order(t.ID).Limit(kScanBatch).Find();
      if (!rows) {
        log::Error("RoleWear result.Error:{}", rows.error().message);
        return std::unexpected(rows.error());
      }
      // The range ends on an empty batch, not on a short one, so a range of 1500 matching players
      // takes three statements: 1000, 500 and 0 rows.
      if (rows->empty()) return {};
      // The whole batch is decoded before the lock is taken, so ranges parse side by side and only
      // the counting is serialized. Visitors may therefore update plain maps without a lock of
      // their own, but slow work in them holds up the other ranges.
      std::vector<Held> held;
      for (const PlayerCache& p : *rows) {
        auto one = ReadHeld(p.Treasures);
        if (!one) return std::unexpected(one.error());
        held.insert(held.end(), one->begin(), one->end());
      }
      {
        std::lock_guard guard(visiting);
        for (const Held& h : held) visit(h);
      }
      // Must follow the use of the rows and come before the next read; otherwise the same batch
      // would be fetched forever.
      last = rows->back().ID;
    }
  });
}

// The grouped sums of every player, a statement per id range, added up.
Result<std::map<std::int32_t, std::int64_t>> SumInRanges(const orm::DB& statement) {
  // Splitting is possible because a sum of sums is the total: level 30 with 400 in one range and
  // 250 in another ends at 650. The HAVING of the statement works per range, yet drops only zero
  // sums, which add nothing.
  auto ranges = PlayerIdRanges(statement);
  if (!ranges) return std::unexpected(ranges.error());
  const auto id = query::Use(config::DB()).PlayerCache().ID;
  std::mutex lock;
  std::map<std::int32_t, std::int64_t> by_level;
  auto read = ForEachRange(*ranges, [&](const CacheIds& range) -> Result<void> {
    std::vector<LevelSum> rows;
    // Between includes both ends, so ranges must not share an id, or that player's treasures would
    // count twice.
    if (auto r = statement.Where(std::vector<orm::Cond>{id.Between(range.first, range.last)}).Scan(rows); !r)
      return std::unexpected(r.error());
    std::lock_guard guard(lock);
    for (const LevelSum& l : rows) {
      std::int64_t& sum = by_level[l.level];
      // On overflow the wrapped value is left in by_level, but the error makes the function return
      // without the map.
      if (__builtin_add_overflow(sum, l.total_treasures, &sum)) return Fail("treasure total overflows");
    }
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return by_level;
}

// A report of the scan, cached as every report is; operators asking for the same key while it
// computes share its one walk over every player.
template <class Row>
Result<std::vector<Row>> CachedScan(const std::string& key, std::int64_t now,
                                    const std::function<Result<std::vector<Row>>()>& scan) {
  // One instance per Row type, living as long as the process. Runs are shared by key alone, so a
  // key must name whatever the scan depends on: Level and Star put the server id in theirs,
  // RoleWear has no parameter.
  static tasks::Coalesce<Result<std::vector<Row>>> running;
  return CachedRows<Row>(key, now, [&] { return running.Get(key, scan); });
}

// Several design entries may carry the same name; they fall together in the maps, which are keyed
// by name.
std::vector<std::string> DesignTreasureNames() {
  std::vector<std::string> names;
  const auto treasures = gmdata::Treasures.Get();
  for (const gmdata::Treasure& t : *treasures) names.push_back(t.Name);
  return names;
}

// The counts by number (level or star), with every design treasure listed at 0 in 1..top.
std::map<std::int64_t, NameCounts> TreasureCompleted(std::map<std::int64_t, NameCounts> counts, std::int64_t top) {
  const std::vector<std::string> names = DesignTreasureNames();
  for (std::int64_t n = 1; n <= top; ++n) {
    // Creates the missing level or star, and try_emplace leaves counts that already exist alone.
    // With a top of 20, a star 3 holding {"A":2} among the names A and B becomes {"A":2,"B":0},
    // while star 0 keeps only the names seen.
    NameCounts& level = counts[n];
    for (const std::string& name : names) level.try_emplace(name, 0);
  }
  return counts;
}

}  // namespace

// Unix seconds from the injected clock, as the cache calls take them.
std::int64_t sTreasure::Now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
}

// Collects the output in `row` first and merges it into `into` only when nothing has failed. Empty
// text and JSON null count as no items.
Result<void> AddTreasureOutput(std::string_view output, NameCounts& into) {
  if (output.empty()) return {};
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(output, ec);
  if (ec) return Fail("output: " + ec.message());
  if (v.is_null()) return {};
  if (!v.is_array()) return Fail("output is not a JSON array: " + boost::json::serialize(v));
  NameCounts row;
  for (const boost::json::value& e : v.get_array()) {
    const boost::json::object* o = e.if_object();
    const boost::json::value* id = o ? o->if_contains("item_id") : nullptr;
    const boost::json::value* total = o ? o->if_contains("total_count") : nullptr;
    // An element that is no object leaves both pointers null and fails here too, as do fractions
    // and integers beyond 64-bit signed.
    if (!id || !total || !id->is_int64() || !total->is_int64())
      return Fail("output: not an item count: " + boost::json::serialize(e));
    // An item listed twice is summed: totals 2 and 3 for item 5 give "d:5" as 5.
    std::int64_t& sum = row[fmt::format("d:{}", id->as_int64())];
    if (__builtin_add_overflow(sum, total->as_int64(), &sum)) return Fail("output: a total overflows");
  }
  // Checked first, so that a failing row adds nothing.
  for (auto& [key, count] : row) {
    auto it = into.find(key);
    // On success this also replaces `count` with the merged total: 7 in `into` and 3 in `row` make
    // it 10.
    if (it != into.end() && __builtin_add_overflow(it->second, count, &count)) return Fail("output: a total overflows");
  }
  // Assigns rather than adds, since `count` already includes what `into` held; adding would count
  // the earlier total twice.
  for (auto& [key, count] : row) into[key] = count;
  return {};
}

// Merges the rows of the chosen server and channels into one entry per date. With both dates
// empty, the half-open range covers yesterday alone.
Result<std::vector<TreasureDay>> sTreasure::QueryTreasureLog(forms::TreasureReportReq req) const {
  if (req.Day.empty()) req.Day = utility::Format(FromSystemClock(now_()) - std::chrono::hours(24));
  if (req.EndDay.empty()) req.EndDay = utility::Format(FromSystemClock(now_()));
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).ReportDayTreasure();
  // A month of a channel selection is a tenth of the table, which the optimizer would rather
  // scan whole and sort: the date index reads just those days.
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  orm::Do<ReportDayTreasure> rows = channel->Apply(t.Clauses(orm::IndexHint{orm::IndexHint::Kind::Force, {"date"}}), t.ChannelID)
                                        .Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay));
  if (*server > 0) rows = rows.Where(t.ServerID.Eq(*server));
  // The id keeps "the first row of a date" the same from one request to the next.
  auto found = rows.Order(t.Date.Desc(), t.ID).Find();
  if (!found) return std::unexpected(found.error());

  // `days` and `items` grow together, so a day's position in one is its position in the other.
  // Rows arrive newest first, which gives the answer its order.
  std::vector<TreasureDay> days;
  std::vector<NameCounts> items;
  for (const ReportDayTreasure& r : *found) {
    auto it = std::find_if(days.begin(), days.end(), [&](const TreasureDay& d) { return d.Date == r.Date; });
    if (it == days.end()) {
      // The entry takes its channel from the first row of the date, even when rows of other
      // channels are added to it. ID, ServerID and Output keep their defaults.
      it = days.insert(days.end(), TreasureDay{.Date = r.Date, .ChannelID = r.ChannelID});
      items.emplace_back();
    }
    // Unlike an unreadable output, an overflowing player count fails the whole report.
    if (auto added = AddChecked(it->PlayerCount, r.PlayerCount, "player_count on {}", r.Date); !added)
      return std::unexpected(added.error());
    // An unreadable output leaves its items out; the row's players still count.
    if (auto e = AddTreasureOutput(r.Output, items[it - days.begin()]); !e)
      log::Warn("Gearitems Unmarshal err :{}", e.error().message);
  }
  // The lookup keys are taken from the dates as read, before the loop below rewrites them for the
  // answer.
  std::vector<std::string> dates;
  for (const TreasureDay& d : days) dates.emplace_back(ReportDay(d.Date));
  const auto active = DayBasic.GetPlayerCounts(*server, dates, req.ChannelId, -1);
  if (!active) return std::unexpected(active.error());
  for (std::size_t i = 0; i < days.size(); ++i) {
    // A day without an entry in the active counts keeps 0.
    if (auto a = active->find(dates[i]); a != active->end()) days[i].ActiveCount = a->second.active_count;
    days[i].Date = WithoutMidnightSuffix(days[i].Date);
    days[i].TreasureOutput = ToObject(items[i]);
  }
  return days;
}

Result<std::vector<LevelTreasure>> sTreasure::PlayerLevel(const forms::TreasurePlayerLevelReq& req) const {
  // Checked before the span, so a reversed range is an empty answer and not an error.
  if (req.StartLevel > req.EndLevel) return std::vector<LevelTreasure>{};
  // Widened to 64 bits before subtracting, so that distant 32-bit bounds can't overflow. Levels 1
  // to 10000 differ by 9999 and pass; 0 to 10000 is refused.
  if (static_cast<std::int64_t>(req.EndLevel) - req.StartLevel >= kMaxPlayerLevelSpan)
    return Fail(fmt::format("等级范围不能超过 {}", kMaxPlayerLevelSpan));
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto t = query::Use(config::DB()).PlayerCache();
  // Walking the level or server index costs a random row read per player, ten times the
  // sequential scan once a range holds many players. Parsing each list once (HAVING rather than a
  // second JSON_LENGTH in WHERE) leaves the same levels out: those summing to 0.
  orm::Do<PlayerCache> q = t.Clauses(orm::IndexHint{orm::IndexHint::Kind::Ignore, {"level", "server_id"}})
                               .Where(t.Level.Between(req.StartLevel, req.EndLevel));
  if (*server > 0) q = q.Where(t.ServerID.Eq(*server));
  // SUM yields a DECIMAL in MySQL; the cast turns it into the integer that LevelSum holds.
  const orm::DB statement = q.UnderlyingDB()
                                .Select({orm::Expr("level"), orm::Expr("CAST(SUM(JSON_LENGTH(treasures)) AS SIGNED) AS total_treasures")})
                                .Group({orm::Expr("level")})
                                .Having({orm::Cond("total_treasures > 0")});
  // Puts back the levels that HAVING dropped or that have no player: a range of 3 to 5 with a sum
  // only for 4 gives 0, that sum and 0. The 64-bit counter lets the loop end even when EndLevel is
  // the largest 32-bit value.
  auto completed = [&](const std::map<std::int32_t, std::int64_t>& by_level) {
    std::vector<LevelTreasure> out;
    for (std::int64_t level = req.StartLevel; level <= req.EndLevel; ++level) {
      auto it = by_level.find(static_cast<std::int32_t>(level));
      out.push_back({static_cast<std::int32_t>(level), it == by_level.end() ? 0 : it->second});
    }
    return out;
  };
  // A failed read is the answer's error and is not stored.
  return CachedRows<LevelTreasure>(UKey("PlayerLevel", req), Now(), [&]() -> Result<std::vector<LevelTreasure>> {
    // Forms differing only in channel or page ask for the same statement: they share its run.
    auto summed = SharedRead<std::map<std::int32_t, std::int64_t>>(
        "treasures per player level", statement, [](const orm::DB& s) { return SumInRanges(s); });
    if (!summed) {
      log::Error("PlayerLevel read: {}", summed.error().message);
      return std::unexpected(summed.error());
    }
    return completed(*summed);
  });
}

Result<std::vector<TreasureRoleWear>> sTreasure::RoleWear() const {
  return CachedScan<TreasureRoleWear>("TreasureRoleWear", Now(), []() -> Result<std::vector<TreasureRoleWear>> {
    std::map<std::int64_t, NameCounts> roles;
    auto scanned = ScanTreasures(0, [&](const Held& h) {
      if (h.role <= 0) return;
      // The role is entered before the id is checked, so a role whose ids are all unknown is still
      // listed, with an empty object.
      NameCounts& role = roles[h.role];
      std::string name = gmdata::GetTreasureByTID(h.tid);
      if (name.empty()) return log::Warn("无效TID:{}", h.tid);
      ++role[name];
    });
    if (!scanned) return std::unexpected(scanned.error());
    std::vector<TreasureRoleWear> out;
    for (const auto& [role, counts] : roles) {
      std::string name = gmdata::GetRoleNameByType(role);
      // Roles without a design name are left out of the answer.
      if (!name.empty()) out.push_back({role, std::move(name), ToObject(counts)});
    }
    return out;
  });
}

// Caches the full listing per server and cuts the level range afterwards, so requests that differ
// only in range share one scan and one cached result.
Result<std::vector<LevelTreasure2>> sTreasure::Level(const forms::TreasureLevelReq& req) const {
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto all = CachedScan<LevelTreasure2>(
      fmt::format("TreasureLevel:ServerId:{}", req.ServerId), Now(), [&]() -> Result<std::vector<LevelTreasure2>> {
        std::map<std::int64_t, NameCounts> levels;
        auto scanned = ScanTreasures(*server, [&](const Held& h) {
          std::string name = gmdata::GetTreasureByTID(h.tid);
          if (name.empty()) return log::Warn("Level 无效TID:{}", h.tid);
          std::int64_t level = gmdata::GetTreasureLevel(h.tid);
          // Level 0 is dropped here, whereas Star keeps star 0 and drops only negative values.
          if (level <= 0) return log::Warn("Level 无效TID2:{}", h.tid);
          ++levels[level][name];
        });
        if (!scanned) return std::unexpected(scanned.error());
        std::vector<LevelTreasure2> out;
        for (const auto& [level, counts] : TreasureCompleted(std::move(levels), kTopTreasureLevel))
          out.push_back({level, ToObject(counts)});
        return out;
      });
  if (!all) return all;
  std::vector<LevelTreasure2> out;
  // The rows can be moved out because `all` belongs to this call.
  for (LevelTreasure2& l : *all)
    if (l.Level >= req.StartLevel && l.Level <= req.EndLevel) out.push_back(std::move(l));
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Level < b.Level; });
  return out;
}

// Works like Level, but without a range to cut, so the cached rows are the answer.
Result<std::vector<StarTreasure>> sTreasure::Star(std::int64_t serverId) const {
  auto server = ServerOf(serverId);
  if (!server) return std::unexpected(server.error());
  return CachedScan<StarTreasure>(
      fmt::format("TreasureStar:ServerId:{}", serverId), Now(), [&]() -> Result<std::vector<StarTreasure>> {
        std::map<std::int64_t, NameCounts> stars;
        auto scanned = ScanTreasures(*server, [&](const Held& h) {
          std::string name = gmdata::GetTreasureByTID(h.tid);
          if (name.empty()) return log::Warn("Star 无效TID:{}", h.tid);
          std::int64_t star = gmdata::GetTreasureStar(h.tid);
          if (star < 0) return log::Warn("Star 无效TID2:{}", h.tid);
          ++stars[star][name];
        });
        if (!scanned) return std::unexpected(scanned.error());
        std::vector<StarTreasure> out;
        // The map is walked in ascending order, so the rows come out sorted by star.
        for (const auto& [star, counts] : TreasureCompleted(std::move(stars), kTopStar)) out.push_back({star, ToObject(counts)});
        return out;
      });
}

}  // namespace plindor::service
