// The level, hero and owned-roles distributions of the dashboards.
#include "plindor/config/db.hpp"
#include "plindor/forms/bounds.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/bind/define.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/model/report_day_have_roles.hpp"
#include "plindor/schema/model/roles_log.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/dash/dash.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/service/core/player_channel.hpp"
#include "plindor/service/core/report_cache.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/utility/date.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value_from.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <set>
#include <utility>

namespace plindor::service {

namespace {

// Counts players per level range, heroes per type and level, and owned roles per day. The three
// sDash methods check their selectors first and answer any failure with a Refusal text; after that
// they read rows and finish the totals in memory. GradeDistribution asks the game database of one
// server through CountBuckets and keeps its finished page in GradeCache, whose map is guarded by a
// mutex. QueryRolesLog and QueryUserRolesMap read the config database on each call and do not use
// that cache.
constexpr std::string_view kNoServer = "请选择一个有效的服务器";
constexpr std::string_view kNoChannelGroup = "当前数据仅支持筛选全部渠道或指定子渠道！";

// The buckets must stay ascending, without gaps or overlaps: CountBuckets filters from the first
// low to the last high, and its CASE takes the first range that matches.
struct LevelBucket {
  std::int32_t low, high;
};
// Levels 1 to 10 one by one, then wider ranges up to 160; both bounds included.
constexpr LevelBucket kLevelBuckets[] = {{1, 1},   {2, 2},    {3, 3},     {4, 4},     {5, 5},     {6, 6},    {7, 7},
                                         {8, 8},   {9, 9},    {10, 10},   {11, 15},   {16, 20},   {21, 40},  {41, 60},
                                         {61, 80}, {81, 90},  {91, 110},  {111, 130}, {131, 160}};

// A row of the level distribution.
struct lev {
  std::string Level;
  std::int32_t Sum = 0;
  std::int32_t Index = 0;
  PLINDOR_FIELDS(lev, PLINDOR_KEY(Level, "level"), PLINDOR_KEY(Sum, "sum"), PLINDOR_KEY(Index, "index"))
};
PLINDOR_JSON(lev)
PLINDOR_JSON_IMPL(lev)

std::string Yesterday(std::chrono::system_clock::time_point now) {
  return utility::Format(FromSystemClock(now) - std::chrono::hours(24));
}

constexpr std::size_t kBuckets = std::size(kLevelBuckets);
using BucketCounts = std::array<std::int64_t, kBuckets>;

// One line of the grouped count: the bucket's place in kLevelBuckets and its players.
struct BucketRow {
  // Starts outside the valid places, so a row whose bucket was never filled fails the range check
  // in CountBuckets and is not counted as bucket 0.
  std::int64_t bucket = -1;
  std::int64_t players = 0;
};
BOOST_DESCRIBE_STRUCT(BucketRow, (), (bucket, players))

// Players created in the window, per bucket, in one statement per player-id chunk (one scan of
// the table rather than one per bucket); a failed count is the error.
Result<BucketCounts> CountBuckets(const orm::HandlePtr& game, orm::Time from, orm::Time to,
                                         const std::optional<std::vector<std::int64_t>>& players) {
  auto t = query::Use(game).PlayerAttr();
  const std::string level = t.Level.Sql();
  std::string which = "CASE";
  // The THEN value is the position in kLevelBuckets, not a level: 11 to 15 is the eleventh entry
  // and becomes "BETWEEN 11 AND 15 THEN 10". There is no ELSE, so the level condition below is
  // what keeps levels outside the table from forming a NULL group.
  for (std::size_t i = 0; i < kBuckets; ++i) {
    which += fmt::format(" WHEN {} BETWEEN {} AND {} THEN {}", level, kLevelBuckets[i].low, kLevelBuckets[i].high, i);
  }
  which += " END";
  orm::Do<model::PlayerAttr> s = t.Select(orm::Expr(which).As("bucket"), orm::Expr("COUNT(*)").As("players"))
                                     .Where(t.CreateTime.Between(from, to),
                                            t.Level.Between(kLevelBuckets[0].low, kLevelBuckets[kBuckets - 1].high))
                                     .Group(orm::Expr("bucket"));
  BucketCounts sums{};
  // Adds to the sums and does not assign, because a bucket can come back once per id chunk: 4
  // players from one chunk and 3 from the next make 7. Buckets with no line keep the 0 they start
  // with.
  auto add = [&](const orm::Do<model::PlayerAttr>& statement) -> Result<void> {
    std::vector<BucketRow> rows;
    if (auto r = statement.Scan(rows); !r) {
      log::Error("GradeDistribution count err: {}", r.error().message);
      return r;
    }
    for (const BucketRow& row : rows) {
      if (row.bucket >= 0 && row.bucket < static_cast<std::int64_t>(kBuckets)) sums[row.bucket] += row.players;
    }
    return {};
  };
  // No list means no channel was asked and all players count in one statement; a list, when
  // present, restricts the count to its ids.
  if (!players) {
    if (auto r = add(s); !r) return std::unexpected(r.error());
    return sums;
  }
  auto counted = orm::ForEachIdChunk(*players, [&](const std::vector<std::int64_t>& chunk) {
    return add(s.Where(t.Playerid.In(chunk)));
  });
  if (!counted) return std::unexpected(counted.error());
  return sums;
}

// The hero-id counts of one collect object; a text that is no object adds nothing, members whose
// value is no 64-bit integer are left out.
void AddCollect(std::string_view text, std::map<std::string, std::int64_t>& into) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(boost::json::string_view(text.data(), text.size()), ec);
  if (ec || !v.is_object()) return;
  for (const auto& member : v.get_object()) {
    const boost::json::value& count = member.value();
    std::optional<std::int64_t> n;
    // The parser picks the kind from the text: 5 is an int64, a value is a uint64 only when too
    // large for int64, and 5.0 is a double and is skipped.
    if (count.is_int64()) n = count.get_int64();
    else if (count.is_uint64()) n = Narrow<std::int64_t>(count.get_uint64());
    if (!n) continue;
    into[std::string(member.key())] += *n;
  }
}

}  // namespace

// An entry is dead from the very second it expires. Get only reports the miss and leaves the entry
// for Put to remove; a hit is copied under the lock, so the caller holds nothing inside the map.
std::optional<boost::json::value> GradeCache::Get(const std::string& key, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end() || now >= it->second.expires) return std::nullopt;
  return it->second.page;
}

// Drops entries that expire at least 86400 seconds before the new one, which clears the previous
// day's pages when the first page of a new day is stored. Pages with the same expiry stay, and the
// same key is overwritten.
void GradeCache::Put(const std::string& key, boost::json::value page, std::int64_t expires) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e.second.expires <= expires - 86400; });
  entries_[key] = Entry{std::move(page), expires};
}

std::size_t GradeCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::variant<boost::json::value, Refusal> sDash::GradeDistribution(const forms::GradeDistributionReq& req) const {
  if (Channel.IsMasterChannel(req.ChannelId)) return Refusal{std::string(kNoChannelGroup)};
  orm::HandlePtr game = req.ServerId > 0 ? config::GDB(req.ServerId) : nullptr;
  if (!game) return Refusal{std::string(kNoServer)};

  const std::int64_t now = UnixSeconds(FromSystemClock(now_()));
  const std::string key = UKey("GradeDistribution", req);
  // The lookup comes after the channel and server refusals but before the dates are parsed, so a
  // hit costs no query on the player table.
  if (auto hit = grade_cache_.Get(key, now)) return std::move(*hit);

  auto from = utility::ParseDateLocal(req.Day);
  if (!from) return Refusal{from.error().message};
  auto to = utility::ParseDateLocal(req.EndDay);
  if (!to) return Refusal{to.error().message};
  const orm::Time low(*from);
  const orm::Time high(*to);

  std::optional<std::vector<std::int64_t>> channel_players;
  if (!req.ChannelId.empty()) {
    auto players = PlayerChannel.PlayerIds(orm::Context(), req.ChannelId);
    if (!players) return Refusal{players.error().message};
    channel_players = std::move(*players);
  }
  const Result<BucketCounts> counts = CountBuckets(game, low, high, channel_players);
  if (!counts) return Refusal{counts.error().message};

  std::vector<lev> rows;
  for (std::size_t i = 0; i < kBuckets; ++i) {
    const LevelBucket& b = kLevelBuckets[i];
    bool single = b.low == b.high;
    // A count above 2147483647 does not fit the row's Sum and refuses the whole page instead of
    // wrapping.
    auto sum = Narrow<std::int32_t>((*counts)[i]);
    if (!sum) return Refusal{"sum超出范围"};
    // Index is the sort key: the level itself for a single level, low plus high for a range. Level
    // 10 gives 10, 11~15 gives 26 and 16~20 gives 36, so the sort below keeps the table's order.
    rows.push_back({single ? fmt::format("{}级", b.low) : fmt::format("{}~{}级", b.low, b.high), *sum,
                    single ? b.low : b.low + b.high});
  }
  std::sort(rows.begin(), rows.end(), [](const lev& a, const lev& b) { return a.Index < b.Index; });
  forms::ListRes page;
  page.List = boost::json::value_from(rows);
  boost::json::value answer = boost::json::value_from(std::move(page));
  // Only a complete answer reaches this line, so refusals are not cached and the next request
  // tries again. The page lives until the next local midnight.
  grade_cache_.Put(key, answer, NextLocalMidnight(now));
  return answer;
}

std::variant<forms::HeroLevelDistributedRespData, Refusal> sDash::QueryRolesLog(forms::HeroLevelDistributedReq req) const {
  if (req.Day.empty()) req.Day = Yesterday(now_());
  if (req.ServerId <= 0) return Refusal{std::string(kNoServer)};
  if (auto server = ServerOf(req.ServerId); !server) return Refusal{server.error().message};
  // The size of the range is checked before anything is built, since the level loop below runs
  // once for every hero type.
  const std::int64_t levels = forms::RangeValues(req.StartLevel, req.EndLevel);
  if (levels > forms::kMaxRangeValues)
    return Refusal{fmt::format("endLevel超出范围：一次最多{}个等级", forms::kMaxRangeValues)};

  forms::HeroLevelDistributedRespData out;
  std::vector<std::int64_t> types;
  std::set<std::int64_t> seen;
  const auto roles = gmdata::Roles.Get();
  for (const gmdata::Role& role : *roles) {
    // The first role met of a type gives the type its name. Types and HeroName are pushed
    // together, so the same index means the same type in both; the final loop relies on that.
    if (!seen.insert(role.Type).second) continue;
    types.push_back(role.Type);
    out.HeroName.push_back(role.Name);
  }
  // Counted, not compared with endLevel: a range ending at the largest level must end too.
  for (std::int64_t i = 0; i < levels; ++i) out.Level.push_back(std::to_string(req.StartLevel + i));

  auto t = query::Use(config::DB()).RolesLog();
  orm::Do<model::RolesLog> s = t.Where(t.Date.Eq(req.Day));
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return Refusal{channel.error().message};
  s = channel->Apply(s, t.ChannelID);
  if (req.ServerId > 0) s = s.Where(t.ServerID.Eq(req.ServerId));
  auto rows = s.Find();
  if (!rows) return Refusal{rows.error().message};

  std::map<std::string, std::int64_t> collect;
  for (const model::RolesLog& r : *rows) AddCollect(r.Collect, collect);
  // (type, level) -> count over every hero id that decodes.
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> by_type_level;
  for (const auto& [id_text, count] : collect) {
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    // The whole key must be a number: "12x" stops early and is skipped, as is an empty key. Ids
    // without role data are skipped next.
    if (ec != std::errc() || end != id_text.data() + id_text.size()) continue;
    auto role = player::GetRoleData(id);
    if (!role) continue;
    by_type_level[{role->Type, role->Level}] += count;
  }
  for (std::size_t i = 0; i < types.size(); ++i) {
    forms::HeroLevelDistributedItem item;
    item.Name = out.HeroName[i];
    for (std::int64_t k = 0; k < levels; ++k) {
      // Data lines up with out.Level: with StartLevel 3, k = 2 is level 5 in both. A type with no
      // hero at a level gets 0, so the series have equal length.
      auto it = by_type_level.find({types[i], req.StartLevel + k});
      item.Data.push_back(it == by_type_level.end() ? 0 : it->second);
    }
    out.Data.push_back(std::move(item));
  }
  return out;
}

std::variant<boost::json::value, Refusal> sDash::QueryUserRolesMap(std::string_view channelId, std::string day,
                                                                   std::string_view endDay, std::int64_t serverId) const {
  if (day.empty()) day = Yesterday(now_());
  if (serverId <= 0) return Refusal{std::string(kNoServer)};
  if (auto server = ServerOf(serverId); !server) return Refusal{server.error().message};

  auto t = query::Use(config::DB()).ReportDayHaveRole();
  // The first day is included and the end day is not: from day 1 to day 3 reads days 1 and 2.
  orm::Do<model::ReportDayHaveRole> s = t.Where(t.Date.Gte(day), t.Date.Lt(std::string(endDay)));
  auto channel = Channel.Filter(channelId);
  if (!channel) return Refusal{channel.error().message};
  s = channel->Apply(s, t.ChannelID);
  s = s.Where(t.ServerID.Eq(serverId));
  // One read of the window's rows, merged per day in date order.
  auto rows = s.Select(t.Date, t.Data).Order(t.Date).Find();
  if (!rows) {
    log::Warn("QueryUserRolesMap Data err:{}", rows.error().message);
    return Refusal{rows.error().message};
  }
  boost::json::array days;
  std::vector<IntCounts> sums;
  for (const model::ReportDayHaveRole& r : *rows) {
    std::string date = WithoutMidnightSuffix(r.Date);
    // Comparing with the last day alone is enough because the rows come ordered by date. Several
    // rows of one day, such as one per channel, fold into one entry, and days and sums grow
    // together so their indexes match.
    if (days.empty() || days.back().as_string() != date) {
      days.emplace_back(date);
      sums.emplace_back();
    }
    if (auto added = AddHaveRoles(r.Data, sums.back()); !added) {
      log::Warn("QueryUserRolesMap Unmarshal err:{}", added.error().message);
      return Refusal{added.error().message};
    }
  }
  boost::json::object info;
  // The lists are created up front, so each player key exists even when no day matched. The loop
  // below needs them: as_array throws on a key that was not set to an array here.
  for (std::int64_t k = 1; k <= kRolesCounted; ++k) info["player" + std::to_string(k)] = boost::json::array();
  for (const IntCounts& day_sums : sums) {
    for (const auto& [k, v] : day_sums) info["player" + std::to_string(k)].as_array().emplace_back(v);
  }
  boost::json::object out;
  // A window without rows gives null for days, not an empty array, while info still holds its
  // empty lists.
  out["days"] = days.empty() ? boost::json::value(nullptr) : boost::json::value(std::move(days));
  out["info"] = std::move(info);
  return boost::json::value(std::move(out));
}

}  // namespace plindor::service
