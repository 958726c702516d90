#include "plindor/service/accounts/login_log.hpp"

#include "plindor/config/db.hpp"
#include "plindor/data/user_cache.hpp"
#include "plindor/elastic/docs.hpp"
#include "plindor/elastic/eapi.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/advertisement_log.hpp"
#include "plindor/schema/model/login_log.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/accounts/log_conditions.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/value_from.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace plindor::service {

const sLoginLog LoginLog;
const sAdvertisementLog AdvertisementLog;

namespace {

using eapi::M;

constexpr std::int32_t kLoginLogEvent = 5;
constexpr std::int32_t kRewardEvent = 4;
constexpr std::int64_t kLoginTopSize = 100;
// Event times are unsigned 32-bit seconds; a range end beyond them covers no further month.
constexpr std::int64_t kLastEventSecond = 4'294'967'295;

utility::Response LoginLogFailed(std::string msg, const Error& e) { return utility::Err(utility::kCodeBadInput, std::move(msg), e); }

// The range's seconds, or the clock's month without a range.
model::Period Covered(const forms::MillisRange& time, const sLoginLog::Clock& now) {
  if (time && time->size() == 2) {
    auto clamp = [](std::int64_t s) { return orm::Time::FromUnix(std::clamp<std::int64_t>(s, 0, kLastEventSecond)); };
    return model::Period{clamp((*time)[0]), clamp((*time)[1])};
  }
  return model::Period::Day(
      orm::Time::FromUnix(std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count()));
}

// Every month's own index, whether or not the database has that month's table; a month
// without an index adds nothing.
eapi::Indexes LoginIndexes(const model::Period& period) {
  return eapi::MonthlyIndexes(elastic::docs::LoginLog.defaultIndex, period.from.ToSys(), period.to.ToSys());
}

struct LastLoginRow {
  std::int64_t user_id = 0;
  std::int64_t last = 0;
};
BOOST_DESCRIBE_STRUCT(LastLoginRow, (), (user_id, last))

struct LoginCountRow {
  std::uint64_t user_id = 0;
  std::int64_t count = 0;
};
BOOST_DESCRIBE_STRUCT(LoginCountRow, (), (user_id, count))

struct EventRow {
  std::uint64_t user_id = 0;
  std::int64_t event_at = 0;
};
BOOST_DESCRIBE_STRUCT(EventRow, (), (user_id, event_at))

// `user` is a player id as its column holds it, signed or not.
boost::json::object RankingRow(std::size_t place, const std::string& nick, boost::json::value user, std::int64_t count,
                               std::int64_t last) {
  return {{"id", static_cast<std::int64_t>(place + 1)}, {"nickName", nick}, {"user_id", user}, {"count", count},
          {"lastTime", last}};
}

}  // namespace

utility::Response sLoginLog::List(const orm::Context& /*ctx*/, std::int64_t page, std::int64_t page_size,
                                  std::int64_t id, std::int64_t player_id, const forms::MillisRange& time) const {
  auto checked = forms::CalculatePage(page, page_size, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  const eapi::Indexes index = LoginIndexes(Covered(time, now_));
  boost::json::array must{M{{"term", M{{"event_id", kLoginLogEvent}}}}};
  if (time && time->size() == 2)
    must.push_back(M{{"range", M{{"event_at", M{{"gte", (*time)[0]}, {"lte", (*time)[1]}}}}}});
  if (player_id >= 1) must.push_back(M{{"term", M{{"user_id", player_id}}}});
  if (id > 0) must.push_back(M{{"term", M{{"id", id}}}});
  M query{{"query", M{{"bool", M{{"must", std::move(must)}}}}}};

  auto count = eapi::Count(index, query);
  if (!count) return LoginLogFailed("查询出错 count", count.error());
  query["from"] = paging.Offset;
  query["size"] = paging.PerPage;
  query["_source"] = boost::json::array{"id", "user_id", "event_at", "cost_time"};
  // Logins of one second are told apart by their month's index and, within it, by the row id
  // (each month's ids start again from 1), so that no page repeats or skips one.
  query["sort"] = boost::json::array{M{{"event_at", "desc"}}, M{{"_index", "desc"}}, M{{"id", "desc"}}};
  auto hits = eapi::Search(index, query);
  if (!hits) return LoginLogFailed("查询出错 count", hits.error());

  boost::json::array list;
  for (const eapi::Var& hit : *hits) {
    model::LoginLog row;
    if (auto r = hit.Scan(row); !r) return LoginLogFailed("查询出错 Scan", r.error());
    list.push_back(boost::json::object{
        {"user_id", row.UserID}, {"cost_time", row.CostTime}, {"id", row.ID}, {"event_at", row.EventAt}});
  }
  auto res = forms::ListHead(paging, *count);
  res.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

utility::Response sLoginLog::Ranking(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                                     std::int64_t server_id, const std::vector<std::int64_t>& time) const {
  orm::DB db = orm::DB(config::DB()).WithContext(ctx);
  const model::Period period = Covered(time, now_);
  const eapi::Indexes index = LoginIndexes(period);
  boost::json::array must{M{{"term", M{{"event_id", kLoginLogEvent}}}}};
  if (time.size() == 2) must.push_back(M{{"range", M{{"event_at", M{{"gte", time[0]}, {"lte", time[1]}}}}}});
  if (server_id > 0) must.push_back(M{{"term", M{{"server_id", server_id}}}});
  M query{{"query", M{{"bool", M{{"must", std::move(must)}}}}}};
  auto buckets = eapi::TopList(index, &query, "user_id", kLoginTopSize);
  if (!buckets) return LoginLogFailed("查询出错 TopList", buckets.error());

  std::vector<std::int64_t> ids;
  for (const auto& b : *buckets) ids.push_back(b.Key);
  // The latest login in the tables first; the index's latest document wins when it has one.
  std::vector<std::int64_t> last(ids.size(), 0);
  if (!ids.empty()) {
    auto l = query::Use(db).LoginLog();
    std::map<std::int64_t, std::int64_t> by_player;
    auto read = orm::ForEachIdChunk(ids, [&](const std::vector<std::int64_t>& chunk) -> Result<void> {
      model::TableFilter<model::LoginLog> players = [&](const orm::TypedQuery<model::LoginLog>& t) {
        return t.Where(t.UserID.In(chunk), t.EventID.Eq(kLoginLogEvent));
      };
      std::vector<LastLoginRow> rows;
      auto r = model::OverPeriod<model::LoginLog>(db, period, players)
                   .Select({l.UserID.As("user_id"), orm::Expr("MAX(" + l.EventAt.Sql() + ")").As("last")})
                   .Group({l.UserID})
                   .Scan(rows);
      for (const LastLoginRow& row : rows) by_player[row.user_id] = row.last;
      return r;
    });
    if (!read) return LoginLogFailed("查询出错 lastTime", read.error());
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (auto it = by_player.find(ids[i]); it != by_player.end()) last[i] = it->second;
  }
  std::vector<std::optional<Error>> failures(ids.size());
  std::vector<std::function<void()>> lookups;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    lookups.push_back([&, i] {
      M latest{{"query", M{{"bool", M{{"must", boost::json::array{M{{"term", M{{"user_id", ids[i]}}}},
                                                                  M{{"term", M{{"event_id", kLoginLogEvent}}}}}}}}}}};
      // By time: each month's ids start again from 1.
      auto found = eapi::Last(index, &latest, "event_at");
      if (!found) {
        failures[i] = found.error();
      } else if (*found) {
        model::LoginLog doc;
        if (auto r = (*found)->Scan(doc); !r) failures[i] = r.error();
        else last[i] = doc.EventAt;
      }
    });
  }
  tasks::Shared().RunAll(std::move(lookups));
  for (const auto& f : failures)
    if (f) return LoginLogFailed("查询出错 LastSan", *f);

  auto nicks = data::GetNickNames(ids);
  if (!nicks) return LoginLogFailed("查询出错 nickName", nicks.error());
  boost::json::array list;
  for (std::size_t i = 0; i < ids.size(); ++i)
    list.push_back(RankingRow(i, data::NickNameOf(*nicks, ids[i]), ids[i], (*buckets)[i].DocCount, last[i]));
  forms::ListRes res;
  res.Page = page;
  res.PerPage = page_size;
  res.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

namespace {

// The index the reward ranking reads, each covering. A server's rewards lie together in
// event_server_at_idx, a small part of the log. Without a server, a range of event times up to
// three weeks reads the rewards it holds from event_at_user_idx; a wider one reads every reward in
// player order from event_user_at_server_idx, where the grouping streams. The first two group by
// sorting their rewards by player: a temporary table of every player of a range outgrows memory
// and goes to disk, many times slower.
struct AdvRankingRead {
  std::string_view index;
  bool sorts = true;
};
AdvRankingRead AdvRankingIndex(std::int64_t server_id, const forms::MillisRange& time) {
  constexpr std::int64_t kShortRange = 21 * 86400;
  if (server_id > 0) return {"event_server_at_idx"};
  std::int64_t width = 0;
  if (time && time->size() == 2 && !__builtin_sub_overflow((*time)[1], (*time)[0], &width) && width <= kShortRange)
    return {"event_at_user_idx"};
  return {"event_user_at_server_idx", false};
}

}  // namespace

utility::Response sAdvertisementLog::AdvRanking(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                                                std::int64_t server_id, const forms::MillisRange& time) const {
  auto checked = forms::CalculatePage(page, page_size, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  orm::DB db = orm::DB(config::DB()).WithContext(ctx);
  auto t = query::Use(db).AdvertisementLog();
  const AdvRankingRead how = AdvRankingIndex(server_id, time);
  orm::Do<model::AdvertisementLog> s =
      t.Clauses(orm::IndexHint{orm::IndexHint::Kind::Force, {std::string(how.index)}}).Where(t.EventID.Eq(kRewardEvent));
  if (how.sorts) s = s.Clauses(orm::SelectModifier{"SQL_BIG_RESULT"});
  if (server_id > 0) s = s.Where(t.ServerID.Eq(server_id));
  if (time && time->size() == 2) s = s.Where(Between64(t.EventAt, (*time)[0], (*time)[1]));
  auto statement = s.Select(t.UserID.As("user_id"), t.ID.Count().As("count"))
                       .Group(t.UserID)
                       .Order(orm::Expr(orm::QuoteIdent("count") + " DESC"), t.UserID)
                       .Limit(kLoginTopSize)
                       .UnderlyingDB();
  // A walk of every reward: operators asking the same ranking at once share it.
  auto read = SharedRows<LoginCountRow>("adv ranking", statement);
  if (!read) return LoginLogFailed("查询出错 lists", read.error());
  const std::vector<LoginCountRow> top = std::move(*read);

  std::vector<std::uint64_t> ids;
  for (const LoginCountRow& r : top) ids.push_back(r.user_id);
  std::map<std::uint64_t, std::int64_t> last;
  if (!ids.empty()) {
    // Each player's latest reward: the row with the player's highest id, all players at once.
    auto found = orm::ForEachIdChunk(ids, [&](const std::vector<std::uint64_t>& chunk) -> Result<void> {
      auto latest = t.Clauses(orm::IndexHint{orm::IndexHint::Kind::Force, {"user_p_e_at_idx"}})
                        .Select(orm::Expr("MAX(" + t.ID.Sql() + ")"))
                        .Where(t.EventID.Eq(kRewardEvent), t.UserID.In(chunk))
                        .Group(t.UserID);
      auto outer = query::Use(db).AdvertisementLog().As("latest");
      std::vector<EventRow> rows;
      auto r = outer.Select(outer.UserID.As("user_id"), outer.EventAt.As("event_at"))
                   .Where(outer.ID.In(latest))
                   .Scan(rows);
      for (const EventRow& row : rows) last[row.user_id] = row.event_at;
      return r;
    });
    if (!found) return LoginLogFailed("查询出错 lastTime", found.error());
  }
  // Player ids are signed: an advertising user beyond them has no nickname.
  std::vector<std::int64_t> players;
  for (std::uint64_t id : ids)
    if (auto player = Narrow<std::int64_t>(id)) players.push_back(*player);
  auto nicks = data::GetNickNames(players);
  if (!nicks) return LoginLogFailed("查询出错 nickName", nicks.error());
  boost::json::array list;
  for (std::size_t i = 0; i < top.size(); ++i) {
    const std::uint64_t user = top[i].user_id;
    auto at = last.find(user);
    const auto player = Narrow<std::int64_t>(user);
    list.push_back(RankingRow(i, player ? data::NickNameOf(*nicks, *player) : std::string(), user, top[i].count,
                              at == last.end() ? 0 : at->second));
  }
  forms::ListRes res;
  res.Page = paging.Page;
  res.PerPage = paging.PerPage;
  res.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

}  // namespace plindor::service
