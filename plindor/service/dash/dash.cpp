/*
 * Computes the figures of the operators' dashboard from the log tables and the game databases. The
 * single counters each build one statement, run most of them through SharedRead so that identical
 * reads at once cost one, and log their own failures. QueryBasicInfo runs five such reads side by
 * side for one server's current day, and Console scans every game database in parallel and adds up
 * the results. Both take the day from now_ and fail as a whole when one of their reads fails.
 */
#include "plindor/service/dash/dash.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/chapter_log.hpp"
#include "plindor/schema/model/login_log.hpp"
#include "plindor/schema/model/online_duration_log.hpp"
#include "plindor/schema/model/online_nums_log.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/model/player_channel.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/service/core/report_cache.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/utility/date.hpp"

#include <boost/describe/class.hpp>

#include <ctime>
#include <functional>
#include <vector>

namespace plindor::service {

const sDash Dash;

namespace {

constexpr std::int32_t kGuideFinishedEvent = 11;
constexpr std::string_view kGuideChapterTable = "chapter_logs_0";

// The live counters are the same for every operator watching a server: simultaneous identical
// reads share one statement.
Result<std::int64_t> SharedCount(std::string_view what, const orm::DB& statement) {
  return SharedRead<std::int64_t>(what, statement, [](const orm::DB& s) { return s.Count(); });
}

// The current month's login table (the base table while that month has none).
Result<orm::TypedQuery<model::LoginLog>> LoginTable(const orm::DB& db, std::chrono::system_clock::time_point now) {
  // The clock picks the table, not the range a caller asks for. The period is a single day, which
  // lies within one month, so the first table listed is enough.
  auto at = orm::Time(std::chrono::time_point_cast<orm::Time::Micros>(now));
  auto tables = model::TablesOfPeriod(db, model::LoginLog::TableName(), model::Period::Day(at));
  if (!tables) return std::unexpected(tables.error());
  return query::Use(db).LoginLog().Table(tables->empty() ? model::LoginLog::TableName() : tables->front());
}

// A game database's line of the console.
struct PlayerCounts {
  std::int64_t total_user = 0, today = 0, week = 0, moon = 0;
};
BOOST_DESCRIBE_STRUCT(PlayerCounts, (), (total_user, today, week, moon))

}  // namespace

// Counts distinct players in the login table by when they were created, both ends of the range
// included. A serverId of 0 or less counts all servers.
Result<std::int64_t> sDash::GetNewUserCount(std::int64_t serverId, std::int64_t begin, std::int64_t end) const {
  orm::DB db(config::DB());
  auto table = LoginTable(db, now_());
  if (!table) {
    log::Error("GetNewUserCount err: {}", table.error().message);
    return std::unexpected(table.error());
  }
  const auto& t = *table;
  orm::Do<model::LoginLog> s = t.Where(t.UserCreatedAt.Between(begin, end));
  if (serverId > 0) s = s.Where(t.ServerID.Eq(serverId));
  auto n = SharedCount("new players", s.Distinct(t.UserID).UnderlyingDB());
  if (!n) log::Error("GetNewUserCount err: {}", n.error().message);
  return n;
}

Result<std::int64_t> sDash::GetActiveUserCount(std::int64_t serverId, std::int64_t ubegin, std::int64_t uend,
                                               std::int64_t begin, std::int64_t end) const {
  orm::DB db(config::DB());
  auto table = LoginTable(db, now_());
  if (!table) {
    log::Error("GetActiveUserCount err: {}", table.error().message);
    return std::unexpected(table.error());
  }
  const auto& t = *table;
  orm::Do<model::LoginLog> s =
      t.Select(t.UserID).Where(t.EventID.Eq(LoginSuccessEventId), t.EventAt.Between(begin, end));
  // The creation range applies only when both bounds are nonzero; QueryBasicInfo passes 0, 0 to
  // count players of any age.
  if (ubegin != 0 && uend != 0) s = s.Where(t.UserCreatedAt.Between(ubegin, uend));
  if (serverId != 0) s = s.Where(t.ServerID.Eq(serverId));
  auto n = SharedCount("active players", s.Group(t.UserID).Having(orm::Cond("SUM(" + t.ID.Sql() + ") > 1")).UnderlyingDB());
  if (!n) log::Error("GetActiveUserCount err: {}", n.error().message);
  return n;
}

Result<std::int64_t> sDash::GetGuideFinishedCount(std::int64_t serverId, std::int64_t ubegin, std::int64_t uend,
                                                  std::int64_t begin, std::int64_t end,
                                                  std::string_view channelId) const {
  auto q = query::Use(config::DB());
  // The game creates the guide chapter's table with its first row: until then no player finished.
  auto guide = model::TableOrNoRows<model::ChapterLog>(orm::DB(config::DB()), std::string(kGuideChapterTable));
  if (!guide) {
    log::Error("GetGuideFinishedCount err: {}", guide.error().message);
    return std::unexpected(guide.error());
  }
  const auto& c = *guide;
  // Unlike the other counters, this one always applies the creation range, so passing 0, 0 does
  // not lift it.
  orm::Do<model::ChapterLog> s = c.Where(c.EventID.Eq(kGuideFinishedEvent), c.EventAt.Between(begin, end),
                                         c.UserCreatedAt.Between(ubegin, uend));
  if (!channelId.empty()) {
    auto pc = q.PlayerChannel();
    // The condition on the joined channel drops players without a channel row, so the left join
    // keeps only those of the channel asked for. Counting distinct players below keeps a player
    // with several matching rows from counting more than once.
    s = s.LeftJoin(pc, c.UserID.EqCol(pc.Playerid)).Where(pc.ChannelID.Eq(std::string(channelId)));
  }
  if (serverId >= 1) s = s.Where(c.ServerID.Eq(serverId));
  auto n = SharedCount("guide finished", s.Distinct(c.UserID).UnderlyingDB());
  if (!n) log::Error("GetGuideFinishedCount err: {}", n.error().message);
  return n;
}

Result<std::int64_t> sDash::GetUserOnlineDuration(std::int64_t serverId, std::int64_t ubegin, std::int64_t uend,
                                                  std::int64_t begin, std::int64_t end) const {
  auto t = query::Use(config::DB()).OnlineDurationLog();
  // A row belongs to the range its logout falls in, with its whole duration: half an hour online
  // that ends at 00:10 counts entirely for the new day.
  orm::Do<model::OnlineDurationLog> s = t.Where(t.LogoutAt.Between(begin, end));
  if (ubegin != 0 || uend != 0) s = s.Where(t.UserCreatedAt.Between(ubegin, uend));
  if (serverId >= 1) s = s.Where(t.ServerID.Eq(serverId));
  // SUM over no rows is NULL; COALESCE turns it into 0, so a range without logouts reads as zero
  // rather than as a value the integer can't hold.
  auto total = SharedRead<std::int64_t>(
      "online duration", s.Select(orm::Expr("COALESCE(SUM(" + t.Duration.Sql() + "), 0)")).UnderlyingDB(),
      [](const orm::DB& statement) -> Result<std::int64_t> {
        std::int64_t sum = 0;
        if (auto r = statement.Scan(sum); !r) return std::unexpected(r.error());
        return sum;
      });
  if (!total) log::Error("GetUserOnlineDuration err: {}", total.error().message);
  return total;
}

// Adds up the rows that share a stamp and returns the newest sum: rows (100, 5), (160, 3) and
// (160, 4) give stamp 160 and 7 online. serverId is matched as it stands, 0 included.
Result<OnlineNums> sDash::GetOnlineNums(std::int64_t serverId) const {
  auto t = query::Use(config::DB()).OnlineNumsLog();
  auto rows = t.Select(t.Stamp, orm::Expr("SUM(" + t.Nums.Sql() + ")").As("nums"))
                  .Where(t.ServerID.Eq(serverId))
                  .Group(t.Stamp)
                  .Order(t.Stamp.Desc())
                  .Limit(1)
                  .Find();
  if (!rows) {
    log::Error("GetOnlineNums err:{}", rows.error().message);
    return std::unexpected(rows.error());
  }
  // No rows is no error: the zero stamp makes QueryBasicInfo leave the time out of its label.
  if (rows->empty()) return OnlineNums{};
  return OnlineNums{rows->front().Stamp, rows->front().Nums};
}

Result<std::vector<forms::BasicInfoItem>> sDash::QueryBasicInfo(std::int64_t serverId, std::string_view) const {
  auto now = now_();
  // Today is counted back from the next local midnight. The end is one second short of it because
  // BETWEEN includes both ends: with the next midnight at 864000, the day runs from 777600 to
  // 863999.
  std::int64_t begin = NextLocalMidnight(UnixSeconds(FromSystemClock(now))) - 86400;
  std::int64_t end = begin + 86399;
  // Five independent reads, side by side on the shared executor.
  Result<OnlineNums> online;
  Result<std::int64_t> fresh = 0, freshTime = 0, active = 0, activeTime = 0;
  // Each task writes a result of its own, so they need no lock. They hold references to these
  // locals, which are read only once RunAll has returned.
  tasks::Shared().RunAll({
      [&] { online = GetOnlineNums(serverId); },
      [&] { fresh = GetNewUserCount(serverId, begin, end); },
      [&] { freshTime = GetUserOnlineDuration(serverId, begin, end, begin, end); },
      [&] { active = GetActiveUserCount(serverId, 0, 0, begin, end); },
      [&] { activeTime = GetUserOnlineDuration(serverId, 0, 0, begin, end); },
  });
  // The reads have logged their errors already; the first one found in this order is returned, and
  // no partial list goes out.
  if (!online) return std::unexpected(online.error());
  for (const Result<std::int64_t>* n : {&fresh, &freshTime, &active, &activeTime})
    if (!*n) return std::unexpected(n->error());
  std::string label = "当前在线人数";
  if (auto at = TimeFromUnix(online->stamp); online->stamp > 0 && at) {
    label = "当前在线人数(" + utility::FormatSecond(*at) + ")";
  }
  // The active players' time is divided by 60 in whole numbers, so 150 becomes 2; the new players'
  // time goes out as it was summed.
  return std::vector<forms::BasicInfoItem>{
      {0, label, online->nums},
      {1, "今日新增玩家", *fresh},
      {2, "新增玩家时长", *freshTime},
      {3, "活跃玩家", *active},
      {4, "活跃玩家时长(分钟)", *activeTime / 60},
  };
}

Result<ConsoleCounts> sDash::Console() const {
  // Today's local midnight. As the bounds below all start from it and not from the current second,
  // operators opening the console on the same day build the same statements and can share them.
  std::int64_t t0 = NextLocalMidnight(UnixSeconds(FromSystemClock(now_()))) - 86400;
  const auto& games = config::GDBGroup();
  // Each game database is one full scan of its players: the scans run side by side, and
  // operators opening the console at once share them.
  std::vector<Result<PlayerCounts>> counts(games.size());
  std::vector<std::function<void()>> scans;
  std::size_t i = 0;
  for (const auto& [server, game] : games) {
    // The slot is chosen while the lambda is made, on this thread, so `i` is never touched by the
    // scans and each has a slot to itself. `game` is copied because the loop variable is gone by
    // the time the scan runs.
    scans.emplace_back([&, slot = &counts[i++], game = game] {
      // The four counts of a game database in one scan of its players.
      auto t = query::Use(game).PlayerAttr();
      const std::string created = t.CreateTime.Sql();
      auto since = [&](std::int64_t at, std::string_view name) {
        // Without an ELSE the CASE gives NULL for an older player, and COUNT skips NULLs.
        return orm::Expr("COUNT(CASE WHEN " + created + " >= ? THEN 1 END)", {orm::Time::FromUnix(at)}).As(name);
      };
      // The periods overlap: a player created today counts in all four figures. The week reaches
      // back seven full days before today, so on the 20th it starts at midnight of the 13th.
      auto statement = t.Select(orm::Expr("COUNT(*)").As("total_user"), since(t0, "today"),
                                since(t0 - 7 * 86400, "week"), since(t0 - 30 * 86400, "moon"))
                           .UnderlyingDB();
      *slot = SharedRead<PlayerCounts>("console players", statement, [](const orm::DB& s) -> Result<PlayerCounts> {
        PlayerCounts n;
        if (auto r = s.Scan(n); !r) return std::unexpected(r.error());
        return n;
      });
    });
  }
  tasks::Shared().RunAll(std::move(scans));
  ConsoleCounts out;
  // One database that can't be read fails the whole console, so a total never silently lacks a
  // server. The figures are plain sums: a player with a row in two databases counts twice.
  for (const Result<PlayerCounts>& n : counts) {
    if (!n) {
      log::Error("Console count err: {}", n.error().message);
      return std::unexpected(n.error());
    }
    out.TotalUser += n->total_user;
    out.Today += n->today;
    out.Week += n->week;
    out.Moon += n->moon;
  }
  return out;
}

}  // namespace plindor::service
